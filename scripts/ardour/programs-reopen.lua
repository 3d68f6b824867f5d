-- Run by scripts/ardour-programs.sh in ardour7-lua: the saved session opened again shows the last program, and
-- the tweak saved with the other one.
local luaDir, dir, name = arg[1], arg[2], arg[3]
dofile(luaDir .. "/gate.lua")
dofile(luaDir .. "/programs-check.lua")

load_session(dir, name)
-- The instances Ardour restored, in the form addGate gives.
local function gateOn(trackName)
  local route = Session:route_by_name(trackName)
  assert(not route:isnil(), "the reopened session holds no track " .. trackName)
  local insert = route:nth_plugin(0)
  assert(not insert:isnil(), "the reopened track " .. trackName .. " holds no plug-in")
  return {route = route, insert = insert, plugin = insert:to_insert():plugin(0)}
end

local last = programs[#programs]
expectThreshold(gateOn("Gate").insert, last.threshold, "reopened " .. last.label)
local tweaked = gateOn("Tweaked")
expectThreshold(tweaked.insert, tweakedProgram.threshold, "reopened " .. tweakedProgram.label .. " tweaked")
expectLastPreset(tweaked, tweakedProgram.label)
close_session()
