-- Shared by the scripts that scripts/ardour-*.sh run in ardour7-lua: our VST3 on a track of a running session
-- (Dummy backend), picks through Ardour's preset API, and the plug-in taken off its track as a user removes it.

-- Ardour writes much to the same output: the test's own lines start with "> ", and "at: " tells how far a step
-- got (the last one is shown when Ardour crashes or hangs). Both are flushed at once, before a crash loses them.
function report(format, ...)
  io.stdout:write("> " .. string.format(format, ...) .. "\n")
  io.stdout:flush()
end

function progress(format, ...)
  io.stdout:write("at: " .. string.format(format, ...) .. "\n")
  io.stdout:flush()
end

-- The track as the session holds it: what the list of new tracks gives lives only as long as the list.
function addTrack(name)
  Session:new_audio_track(1, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local route = Session:route_by_name(name)
  assert(not route:isnil(), "Ardour made no track " .. name)
  return route
end

-- Our VST3 as the track's first plug-in, once Ardour has run a block through it. The instance is a table that
-- holds every reference to it, so that removeGate can drop them all.
function addGate(route)
  local insert = ARDOUR.LuaAPI.new_plugin(Session, "Marlquent", ARDOUR.PluginType.VST3, "")
  assert(not insert:isnil(), "Ardour finds no VST3 named Marlquent")
  route:add_processor_by_index(insert, 0, nil, true)
  assert(ARDOUR.LuaAPI.wait_for_process_callback(1, 1000), "Ardour's engine runs no blocks")
  return {route = route, insert = insert, plugin = insert:to_insert():plugin(0)}
end

-- Off the track, and the last references dropped: Ardour destroys the instance here and now, as when a user
-- removes it in the mixer.
function removeGate(instance)
  instance.route:remove_processor(instance.insert, nil, true)
  instance.insert, instance.plugin = nil, nil
  collectgarbage()
end

-- A factory program or a user preset, as a user picks it from Ardour's preset list.
function pick(instance, label)
  local preset = instance.plugin:preset_by_label(label)
  assert(preset, "Ardour lists no preset " .. label)
  assert(instance.plugin:load_preset(preset), "Ardour could not load " .. label)
end

-- Threshold is the first control Ardour lists (normalised).
function threshold(insert)
  return (ARDOUR.LuaAPI.get_processor_param(insert, 0, true))
end

-- Threshold set through Ardour's control, as a user turns it, once the plug-in has processed it.
function tweakThreshold(instance, value)
  assert(ARDOUR.LuaAPI.set_processor_param(instance.insert, 0, value), "Ardour refused a Threshold")
  ARDOUR.LuaAPI.wait_for_process_callback(2, 1000)
end

-- The plug-in tells Ardour of a change after Ardour's call has returned: read() is polled for up to half a second
-- until it gives the value expected; the last value read is returned.
function settledValue(read, expected, tolerance)
  local value = nil
  for _ = 1, 50 do
    value = read()
    if math.abs(value - expected) <= tolerance then break end
    ARDOUR.LuaAPI.usleep(10000)
  end
  return value
end

-- A user preset of Ardour's holding a Threshold of its own, saved from a fresh instance.
function saveThresholdPreset(route, label, value)
  local instance = addGate(route)
  tweakThreshold(instance, value)
  assert(instance.plugin:save_preset(label), "Ardour could not save the preset " .. label)
  removeGate(instance)
end

-- usleep waits at least about 60 us; shorter waits spin.
function spinMicroseconds(duration)
  local start = ARDOUR.LuaAPI.monotonic_time()
  while ARDOUR.LuaAPI.monotonic_time() - start < duration do end
end
