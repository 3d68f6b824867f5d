-- The factory programs (processor/FactoryPrograms.cpp) with the normalised Threshold each sets, the last one
-- being the one the session is saved with.
programs = {
  {label = "drum : snare", threshold = 0.75},
  {label = "default", threshold = 0.7666667},
  {label = "drum : snare", threshold = 0.75},
}

-- The plug-in tells Ardour of a program's values after Ardour's call has returned: Ardour must show them
-- within half a second. Threshold is the first control Ardour lists.
function expectThreshold(gate, program, when)
  local value = nil
  for _ = 1, 50 do
    value = ARDOUR.LuaAPI.get_processor_param(gate, 0, true)
    if math.abs(value - program.threshold) < 1e-4 then break end
    ARDOUR.LuaAPI.usleep(10000)
  end
  print(string.format("%s %s: Threshold %.6f (the program's %.6f)", when, program.label, value,
                      program.threshold))
  assert(math.abs(value - program.threshold) < 1e-4, "Ardour shows a stale Threshold")
end
