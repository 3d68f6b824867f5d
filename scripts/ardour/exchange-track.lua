ardour {
  ["type"] = "dsp",
  name = "Marlquent test: exchange",
  category = "Utility",
  license = "GPL-3.0-or-later",
  author = "Marlquent",
  description = [[The signals and the probe of scripts/ardour-exchange.sh, which copies it where Ardour looks for
Lua scripts; "Role" picks one. Kicks: full-scale bursts of "Length" samples in place of the input, starting at
the transport positions First + k * Period while the transport rolls. Level: a constant level of one half in
place of the input. Probe: the input passed through. In its shared memory each records, while the transport rolls,
the transport positions of what it sees: where each kick starts, where the probe's signal rises above "Level".
Slot 0 holds their count, slot 1 the length of the last block, slot 2 the position just after the last block the
transport rolled through, slot 3 the number of blocks above "Level" the probe passed with the transport stopped;
the positions follow.]]
}

local kicks, probe = 0, 2
local capacity = 1024

function dsp_ioconfig()
  return {{audio_in = 1, audio_out = 1}}
end

function dsp_params()
  return {
    {["type"] = "input", name = "Role", min = 0, max = 2, default = 0, integer = true},
    {["type"] = "input", name = "First", min = 0, max = 1000000, default = 300, integer = true},
    {["type"] = "input", name = "Period", min = 1, max = 1000000, default = 12007, integer = true},
    {["type"] = "input", name = "Length", min = 1, max = 4096, default = 64, integer = true},
    {["type"] = "input", name = "Level", min = 0, max = 1, default = 0.1},
  }
end

function dsp_init()
  self:shmem():allocate(4 + capacity)
  self:shmem():clear()
end

local function record(shmem, position)
  local count = shmem:atomic_get_int(0)
  if count < capacity then
    shmem:to_int(4 + count):array()[1] = position
    shmem:atomic_set_int(0, count + 1)
  end
end

local function playKicks(controls, out, start, n_samples, shmem)
  local first, period, length = math.floor(controls[2]), math.floor(controls[3]), math.floor(controls[4])
  for i = 1, n_samples do
    local position = start + i - 1
    if position >= first then
      local phase = (position - first) % period
      if phase < length then out[i] = 1.0 end
      if phase == 0 then record(shmem, position) end
    end
  end
end

local wasAbove = false

local function recordRises(level, samples, start, n_samples, shmem)
  for i = 1, n_samples do
    local above = math.abs(samples[i]) > level
    if above and not wasAbove then record(shmem, start + i - 1) end
    wasAbove = above
  end
end

function dsp_run(ins, outs, n_samples)
  local controls = CtrlPorts:array()
  local role, level = math.floor(controls[1]), controls[5]
  local out, shmem = outs[1]:array(), self:shmem()
  shmem:atomic_set_int(1, n_samples)
  if role == probe then
    if ins[1] ~= outs[1] then ARDOUR.DSP.copy_vector(outs[1], ins[1], n_samples) end
  elseif role == kicks then
    ARDOUR.DSP.memset(outs[1], 0, n_samples)
  else
    for i = 1, n_samples do out[i] = 0.5 end
  end
  local rolling = Session:transport_rolling()
  if role == probe and not rolling then
    wasAbove = false
    if ARDOUR.DSP.compute_peak(outs[1], n_samples, 0) > level then
      shmem:atomic_set_int(3, shmem:atomic_get_int(3) + 1)
    end
  end
  if not rolling then return end
  -- The block's first sample is at the session's transport position (the tracks here have no latency).
  local start = Session:transport_sample()
  if role == kicks then
    playKicks(controls, out, start, n_samples, shmem)
  elseif role == probe then
    recordRises(level, out, start, n_samples, shmem)
  end
  shmem:atomic_set_int(2, start + n_samples)
end
