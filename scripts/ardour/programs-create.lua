-- Run by scripts/ardour-programs.sh in ardour7-lua: a new session with one track holding the VST3, each factory
-- program loaded in turn through Ardour's preset API, the session saved with the last one.
local dir, name = arg[1], arg[2]
dofile(arg[3])  -- programs-check.lua: the programs and how Threshold is checked

create_session(dir, name, 48000)
local tracks = Session:new_audio_track(1, 2, nil, 1, "Gate", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
local gate = ARDOUR.LuaAPI.new_plugin(Session, "Marlquent", ARDOUR.PluginType.VST3, "")
assert(not gate:isnil(), "Ardour finds no VST3 named Marlquent")
tracks:front():add_processor_by_index(gate, 0, nil, true)
local plugin = gate:to_insert():plugin(0)

for _, program in ipairs(programs) do
  local preset = plugin:preset_by_label(program.label)
  assert(preset, "no factory program " .. program.label)
  assert(plugin:load_preset(preset), "Ardour could not load " .. program.label)
  expectThreshold(gate, program, "loaded")
  -- Ardour hands the values it read back to the plug-in with its next blocks: a user picks the next program
  -- after those, not within the same block.
  ARDOUR.LuaAPI.usleep(300000)
end

Session:save_state("", false, false, false, false, false)
close_session()
print("saved")
