-- Run by scripts/ardour-programs.sh in ardour7-lua: every pick through Ardour's preset API applies the program or
-- preset picked, also the one picked last, whatever changed since. Each case starts on a fresh instance; every
-- case runs, and the step shows which did not apply.
local luaDir, dir, name = arg[1], arg[2], arg[3]
dofile(luaDir .. "/gate.lua")
dofile(luaDir .. "/programs-check.lua")

create_session(dir, name, 48000)
local route = addTrack("Gate")
local userPreset = {label = "own threshold", threshold = 0.3}
saveThresholdPreset(route, userPreset.label, userPreset.threshold)

local snare, default, tweak = programNamed("drum : snare"), programNamed("default"), 0.5
-- A step is a pick (a program or the user preset) or a tweak of Threshold through Ardour's control; after each,
-- Ardour must show the Threshold it sets.
local cases = {
  {name = "a program picked again after a tweak", steps = {snare, tweak, snare}},
  {name = "default on a fresh instance after a tweak", steps = {tweak, default}},
  {name = "a user preset picked again after a tweak", steps = {userPreset, tweak, userPreset}},
  {name = "a program picked again after a user preset", steps = {snare, userPreset, snare}},
}

-- Runs the steps, each followed by a check of the Threshold Ardour shows; stops at the first that is off.
local function runSteps(instance, steps)
  local done = {}
  for _, step in ipairs(steps) do
    local expected = step
    if type(step) == "number" then
      tweakThreshold(instance, step)
      done[#done + 1] = string.format("Threshold %.2f", step)
    else
      pick(instance, step.label)
      expected = step.threshold
      done[#done + 1] = step.label
    end
    local value, settled = settledThreshold(instance.insert, expected)
    if not settled then
      error(string.format("after %s: Threshold %.6f, expected %.6f", table.concat(done, ", "), value, expected), 0)
    end
    -- Ardour hands the values it was told back to the plug-in with its next blocks: the next step comes after.
    ARDOUR.LuaAPI.wait_for_process_callback(4, 1000)
  end
end

local failed = 0
for _, case in ipairs(cases) do
  local instance = addGate(route)
  local ok, message = pcall(runSteps, instance, case.steps)
  if ok then
    report("%s: applied", case.name)
  else
    failed = failed + 1
    report("%s: FAILED %s", case.name, message)
  end
  removeGate(instance)
end
close_session()
assert(failed == 0, string.format("%d of %d picks did not apply", failed, #cases))
