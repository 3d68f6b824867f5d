-- The factory programs (processor/FactoryPrograms.cpp) with the normalised Threshold each sets, the last one
-- being the one the session is saved with.
programs = {
  {label = "drum : snare", threshold = 0.75},
  {label = "default", threshold = 0.7666667},
  {label = "drum : snare", threshold = 0.75},
}

function programNamed(label)
  for _, program in ipairs(programs) do
    if program.label == label then return program end
  end
  error("no factory program " .. label)
end

-- Ardour must show a program's (or a tweak's) Threshold within half a second: the Threshold it shows, and
-- whether that is the one expected.
function settledThreshold(insert, expected)
  local value = settledValue(function() return threshold(insert) end, expected, 1e-4)
  return value, math.abs(value - expected) <= 1e-4
end

function expectThreshold(insert, expected, when)
  local value, settled = settledThreshold(insert, expected)
  report("%s: Threshold %.6f (expected %.6f)", when, value, expected)
  assert(settled, "Ardour shows a stale Threshold")
end

-- A program saved with a Threshold tweaked after the pick: reopened, the tweak stands, under the program's name.
tweakedProgram = {label = "drum : snare", threshold = 0.5}

function expectLastPreset(instance, label)
  local last = instance.plugin:last_preset()
  report("last preset: %s", last.label)
  assert(last.valid and last.label == label, "Ardour does not name " .. label .. " as the last preset")
end
