-- Run by scripts/ardour-programs.sh in ardour7-lua: a new session with one track holding the VST3, each factory
-- program loaded in turn through Ardour's preset API, the session saved with the last one. A second track holds
-- a program tweaked after it was picked: the tweak is what is saved.
local luaDir, dir, name = arg[1], arg[2], arg[3]
dofile(luaDir .. "/gate.lua")
dofile(luaDir .. "/programs-check.lua")

create_session(dir, name, 48000)
local gate = addGate(addTrack("Gate"))
for _, program in ipairs(programs) do
  pick(gate, program.label)
  expectThreshold(gate.insert, program.threshold, "loaded " .. program.label)
  -- Ardour hands the values it read back to the plug-in with its next blocks: a user picks the next program
  -- after those, not within the same block.
  ARDOUR.LuaAPI.usleep(300000)
end

local tweaked = addGate(addTrack("Tweaked"))
pick(tweaked, tweakedProgram.label)
expectThreshold(tweaked.insert, programNamed(tweakedProgram.label).threshold, "loaded " .. tweakedProgram.label)
tweakThreshold(tweaked, tweakedProgram.threshold)
expectThreshold(tweaked.insert, tweakedProgram.threshold, "tweaked " .. tweakedProgram.label)
expectLastPreset(tweaked, tweakedProgram.label)

Session:save_state("", false, false, false, false, false)
close_session()
report("saved")
