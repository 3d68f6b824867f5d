ardour {
  ["type"] = "dsp",
  name = "Marlquent test: program changes",
  category = "Utility",
  license = "GPL-3.0-or-later",
  author = "Marlquent",
  description = [[Passes audio and MIDI through and adds a MIDI program change, as a controller's program buttons
send one, each time its "Send" count changes: the program number is its "Program" control. Used by
scripts/ardour-programs.sh, which copies it where Ardour looks for Lua scripts.]]
}

function dsp_ioconfig()
  return {{audio_in = 1, audio_out = 1, midi_in = 1, midi_out = 1}}
end

function dsp_params()
  return {
    {["type"] = "input", name = "Program", min = 0, max = 127, default = 0, integer = true},
    {["type"] = "input", name = "Send", min = 0, max = 1000, default = 0, integer = true},
  }
end

local sendsDone = 0

function dsp_run(ins, outs, n_samples)
  if ins[1] ~= outs[1] then
    ARDOUR.DSP.copy_vector(outs[1], ins[1], n_samples)
  end
  local count = 0
  for _, event in pairs(midiin) do
    count = count + 1
    midiout[count] = event
  end
  local controls = CtrlPorts:array()
  local program, sends = math.floor(controls[1]), math.floor(controls[2])
  if sends ~= sendsDone then
    sendsDone = sends
    midiout[count + 1] = {time = 1, data = {0xC0, program}}
  end
end
