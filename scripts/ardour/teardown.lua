-- Run by scripts/ardour-teardown.sh in ardour7-lua, once per case: our VST3 added to a track of a running session,
-- a change made through Ardour's preset API, and the plug-in removed 0-2 ms later, over and over. A call of the
-- plug-in's into Ardour that meets the removal crashes Ardour.
--
--     teardown.lua LUA_DIR SESSION_DIR CASE REMOVALS PRESET_FOLDER
local luaDir, dir, caseName, removals, presetFolder = arg[1], arg[2], arg[3], tonumber(arg[4]), arg[5]
dofile(luaDir .. "/gate.lua")

-- The plug-in applies this file to every new instance.
local defaultPresetFile = presetFolder .. "/MarlquentDefault.json"

-- Lookahead is no control of Ardour's (the plug-in does not let hosts automate it): the latency changes with a
-- restore. New instances get a lookahead from the default preset file, which otherwise holds the values a fresh
-- instance has; Ardour's preset "no lookahead", saved before, differs from them only in the lookahead. Ardour
-- must report the latency each gives, and follow a pick of the other.
local function prepareLookaheadPresets(route)
  os.remove(defaultPresetFile)
  local fresh = addGate(route)
  assert(fresh.plugin:save_preset("no lookahead"), "Ardour could not save a preset")
  -- The file's list ends at the lookahead, the ninth parameter: the eight before it (Ardour's first eight
  -- controls) as a fresh instance has them; those after it keep their defaults.
  local values = {}
  for index = 0, 7 do
    values[#values + 1] = string.format("%.9g", ARDOUR.LuaAPI.get_processor_param(fresh.insert, index, true))
  end
  local lookahead = 0.5
  values[#values + 1] = tostring(lookahead)
  removeGate(fresh)
  local file = assert(io.open(defaultPresetFile, "w"))
  file:write('{"plugin_params": [' .. table.concat(values, ", ") .. "]}\n")
  file:close()

  -- The lookahead's full range is 20 ms.
  local lookaheadSamples = math.floor(lookahead * 20 * Session:nominal_sample_rate() / 1000)
  local instance = addGate(route)
  assert(instance.plugin:save_preset("lookahead"), "Ardour could not save a preset")
  -- The track's latency, which Ardour compensates, follows the plug-in's.
  local function expectLatency(expected, when)
    local trackLatency = settledValue(function() return route:signal_latency() end, expected, 0)
    local latency = instance.insert:signal_latency()
    report("latency %s: %d samples, the track's %d (expected %d)", when, latency, trackLatency, expected)
    assert(latency == expected and trackLatency == expected, "Ardour reports a stale latency")
  end
  expectLatency(lookaheadSamples, "with the lookahead of a new instance")
  pick(instance, "no lookahead")
  expectLatency(0, "after the preset without")
  pick(instance, "lookahead")
  expectLatency(lookaheadSamples, "after the preset with it")
  removeGate(instance)
end

-- What each case sets up, so that its change is a real one, and the change.
local cases = {
  program = {
    prepare = function() os.remove(defaultPresetFile) end,
    change = function(instance) pick(instance, "drum : snare") end,
  },
  restore = {
    prepare = function(route)
      os.remove(defaultPresetFile)
      saveThresholdPreset(route, "own threshold", 0.3)
    end,
    change = function(instance) pick(instance, "own threshold") end,
  },
  latency = {
    prepare = prepareLookaheadPresets,
    change = function(instance) pick(instance, "no lookahead") end,
  },
}

-- Delays sweep 0 to 2 ms, crowded towards 0: a call from a thread of the plug-in's own that the host's change set
-- off goes out within tens of microseconds of it.
local function delayMicroseconds(removal)
  local step = (removal % 16) / 15
  return math.floor(2000 * step ^ 3)
end

local case = assert(cases[caseName], "no case " .. tostring(caseName))
create_session(dir, caseName, 48000)
-- Blocks of 256 samples (1024 by default) shorten the wait for a block with each new instance fourfold.
AudioEngine:set_buffer_size(256)
local route = addTrack("Gate")
case.prepare(route)
for removal = 1, removals do
  local delay = delayMicroseconds(removal)
  progress("removal %d of %d, %d us after the change", removal, removals, delay)
  local instance = addGate(route)
  case.change(instance)
  spinMicroseconds(delay)
  removeGate(instance)
end
close_session()
report("%s: the plug-in removed %d times, 0-2 ms after the change, without a crash", caseName, removals)
