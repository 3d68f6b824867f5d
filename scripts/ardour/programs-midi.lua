-- Run by scripts/ardour-programs.sh in ardour7-lua: MIDI program changes reach the VST3 on a mono track with a
-- MIDI input, sent by a Lua processor before it as a controller's program buttons send them. Ardour 7.3 never
-- passes one to a VST3 as MIDI: on its process thread it picks a factory program for it (the Program parameter
-- into the controller and among the block's input changes), and the number it picks is the message's second data
-- byte, which a program change does not have: program 0, "default", whatever number was sent. It picks only once
-- it has listed the plug-in's presets (its preset list shown, a preset saved or picked): before that it drops
-- the program change (VST3PI::set_program returns while its count of factory programs is still 0, which only
-- VST3Plugin::find_presets sets), so the fresh instance's presets are listed first, as Ardour's window does.
-- Each pick must apply, on the fresh instance after a tweak, after another tweak with no save between, after a
-- save, and over a program picked from the preset list, in Ardour's control and in the plug-in's own state.
local luaDir, dir, name = arg[1], arg[2], arg[3]
dofile(luaDir .. "/gate.lua")
dofile(luaDir .. "/programs-check.lua")

create_session(dir, name, 48000)
local route = addTrack("Gate")
route:input():add_port("", nil, ARDOUR.DataType("midi"))
local gate = addGate(route)
local sender = ARDOUR.LuaAPI.new_luaproc(Session, "Marlquent test: program changes")
assert(not sender:isnil(), "Ardour finds no Lua processor \"Marlquent test: program changes\"")
assert(route:add_processor_by_index(sender, 0, nil, true) == 0, "Ardour could not put the sender before the gate")

-- Where Ardour saves a user preset of the VST3: the plug-in's state as the plug-in gave it, in a VST3 preset file.
local function presetFile(label)
  return os.getenv("HOME") .. "/.vst3/presets/Quorvin/Marlquent/" .. label .. ".vstpreset"
end

-- The Threshold the plug-in itself holds: the first of its parameters in a user preset saved now.
local function pluginThreshold(label)
  assert(gate.plugin:save_preset(label), "Ardour could not save the preset " .. label)
  local file = assert(io.open(presetFile(label), "rb"), "no preset file for " .. label)
  local text = file:read("a")
  file:close()
  return tonumber(text:match('"plugin_params":%s*%[%s*([-+.%deE]+)'))
end

local sends = 0
local function sendProgramChange(program)
  ARDOUR.LuaAPI.set_processor_param(sender, 0, program)
  sends = sends + 1
  ARDOUR.LuaAPI.set_processor_param(sender, 1, sends)
  ARDOUR.LuaAPI.wait_for_process_callback(16, 1000)
end

local snare, default = programNamed("drum : snare"), programNamed("default")
-- What comes before each program change, in this order: a tweak on the fresh instance, another with no save
-- between, one after the plug-in's state was saved (a user preset), and a program picked from the preset list.
-- After some of them the plug-in's own state is read, by saving it as a user preset.
local cases = {
  {before = "a tweak on a fresh instance", prepare = function() tweakThreshold(gate, 0.3) end, threshold = 0.3,
   program = 0},
  {before = "a tweak, no save since the last", prepare = function() tweakThreshold(gate, 0.5) end,
   threshold = 0.5, program = 0, readState = true},
  {before = "a tweak after a save", prepare = function() tweakThreshold(gate, 0.4) end, threshold = 0.4,
   program = 0, readState = true},
  {before = snare.label .. " from the preset list", prepare = function() pick(gate, snare.label) end,
   threshold = snare.threshold, program = 1, readState = true},
}

-- Looking a preset up lists them all, without picking one.
assert(gate.plugin:preset_by_label(default.label), "Ardour lists no preset " .. default.label)
local failed = 0
for _, case in ipairs(cases) do
  case.prepare()
  expectThreshold(gate.insert, case.threshold, case.before)
  ARDOUR.LuaAPI.wait_for_process_callback(4, 1000)
  sendProgramChange(case.program)
  local shown, settled = settledThreshold(gate.insert, default.threshold)
  local ok, held = settled, "not read"
  if case.readState then
    held = pluginThreshold("program change " .. sends)
    ok = ok and held ~= nil and math.abs(held - default.threshold) <= 1e-4
  end
  report("program change %d after %s: Threshold %.6f in Ardour, %s in the plug-in (expected %.6f)%s", case.program,
         case.before, shown, tostring(held), default.threshold, ok and "" or ": FAILED")
  if not ok then failed = failed + 1 end
end
close_session()
assert(failed == 0, string.format("%d of %d program changes did not apply", failed, #cases))
