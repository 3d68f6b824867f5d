-- Run by scripts/ardour-exchange.sh in ardour7-lua, once per step: the side-chain exchange between two instances
-- of the plug-in on two tracks of a new session (Dummy backend, 48 kHz). On the "kick" track a Lua processor plays
-- short full-scale bursts (kicks) into an instance in "side send" on slot 1; on the "noise" track one plays a
-- constant level into an instance in "side receive" on slot 1 (attack 0, hold and release 5 ms, no lookahead),
-- and a probe after it records where its output rises. A receiver reads the sender's samples of the host block
-- just before its own: each kick must open the receiver one block after it, plus the gate's own detection (at
-- most detectionSamples), never in the kick's own block, two blocks after, twice or not at all.
--
--     exchange.lua LUA_DIR SESSION_DIR CASE STEP PRESET_FOLDER
--
-- CASE names the formats and what happens before each play (see cases); STEP is "play" (real time, 1024-sample
-- blocks) or "export" (Ardour's export, which runs the session faster than real time, in 8192-sample blocks).
local luaDir, dir, caseName, stepName, presetFolder = arg[1], arg[2], arg[3], arg[4], arg[5]
dofile(luaDir .. "/gate.lua")

local lv2Mono = {label = "LV2 mono", type = ARDOUR.PluginType.LV2, name = "urn:quorvin:marlquent:mono"}
local vst3 = {label = "VST3", type = ARDOUR.PluginType.VST3, name = "Marlquent"}
local cases = {
  ["lv2-vst3"] = {sender = lv2Mono, receiver = vst3},
  ["lv2-lv2-toggled"] = {sender = lv2Mono, receiver = lv2Mono, toggleReceiver = true},
  ["vst3-vst3"] = {sender = vst3, receiver = vst3},
  -- One process thread runs the tracks one after the other, in the same order every block.
  ["lv2-vst3-one-thread"] = {sender = lv2Mono, receiver = vst3, oneThread = true},
  ["lv2-lv2-toggled-one-thread"] = {sender = lv2Mono, receiver = lv2Mono, toggleReceiver = true, oneThread = true},
}

local sampleRate = 48000
-- The gate's own delay from the kick's first sample to its opening.
local detectionSamples = 32
-- Kicks of 64 samples, at places that fall anywhere in a block: every quarter of a second or so as played; in
-- exports further apart than two blocks, so that a kick heard two blocks late is not taken for the next one's.
local kickLength = 64
local firstKicks = {300, 517, 911, 733}
local playBlock, playSeconds, playKickPeriod = 1024, 2.5, 12007
local exportBlock, exportSamples, exportKickPeriod = 8192, 4 * sampleRate, 20011

-- Side-chain mode and slot are no host parameters, and the LV2 forms give Ardour no controls at all (their
-- parameters are LV2 patch properties): an instance takes everything here from the plug-in's default preset
-- file, which applies to each new instance. The parameters: Threshold (-14 dB), Attack 0, then hold ("Sustain")
-- and Release 5 ms, Lookahead 0; the rest as a new instance has them.
local sendMode, receiveMode = 6, 7
local defaultPresetFile = presetFolder .. "/MarlquentDefault.json"

local function writeDefaultPreset(mode)
  local file = assert(io.open(defaultPresetFile, "w"))
  file:write(string.format('{"gateOpenMode": %d, "gateCloseMode": %d, "side_chan_open": 1, "side_chan_close": 1, '
                             .. '"plugin_params": [0.7666667, 0, 0, 1, 0.00125, 0.00125, 0, 0.95, 0]}\n',
                           mode, mode))
  file:close()
end

local function addProcessor(route, processor, index, what)
  assert(not processor:isnil(), "Ardour finds no " .. what)
  assert(route:add_processor_by_index(processor, index, nil, true) == 0, "Ardour could not add " .. what)
  return processor
end

-- The Lua processor that plays the kicks or the level or probes (exchange-track.lua), with its records.
local roles = {kicks = 0, level = 1, probe = 2}

local function addTestProcessor(route, index, role)
  local name = "Marlquent test: exchange"
  local processor = addProcessor(route, ARDOUR.LuaAPI.new_luaproc(Session, name), index, name)
  assert(ARDOUR.LuaAPI.set_processor_param(processor, 0, role), "Ardour refused a role")
  return processor, processor:to_insert():plugin(0):to_luaproc():shmem()
end

-- The kicks' controls (exchange-track.lua): 1 First, 2 Period, 3 Length.
local function setKicks(kicks, control, value)
  assert(ARDOUR.LuaAPI.set_processor_param(kicks, control, value), "Ardour refused a control of the kicks")
end

-- The instance, of our bundle: the VST3 the one in this HOME (the LV2s Ardour sees are this HOME's and the
-- system's, which holds none of ours).
local function addGate(route, form, mode)
  writeDefaultPreset(mode)
  local insert = ARDOUR.LuaAPI.new_plugin(Session, form.name, form.type, "")
  os.remove(defaultPresetFile)
  addProcessor(route, insert, 1, form.label .. " " .. form.name)
  if form.type == ARDOUR.PluginType.VST3 then
    local path = insert:to_insert():plugin(0):get_info().path
    assert(path:find(os.getenv("HOME") .. "/.vst3/", 1, true) == 1, "Ardour took the VST3 from " .. path)
  end
  return insert
end

-- Polls until ready() holds, for up to two seconds.
local function waitFor(ready, what)
  for _ = 1, 200 do
    if ready() then return end
    ARDOUR.LuaAPI.usleep(10000)
  end
  error("Ardour did not get " .. what .. " within 2 s")
end

local function setBlockLength(length, probe)
  AudioEngine:set_buffer_size(length)
  waitFor(function() return probe:atomic_get_int(1) == length end, length .. "-sample blocks")
end

-- Switched off and on as a user does in the mixer, while the transport is stopped. Switched off, the receiver is
-- not run and Ardour passes the constant level on to the probe. Unless it settles, the transport starts right
-- after it is on again: its first blocks back must find their place at once.
local function toggle(insert, probe, settles)
  local passedBefore = probe:atomic_get_int(3)
  insert:deactivate()
  ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
  assert(probe:atomic_get_int(3) > passedBefore, "Ardour still runs the receiver switched off")
  insert:activate()
  assert(insert:active(), "Ardour did not switch the receiver on again")
  if settles then ARDOUR.LuaAPI.wait_for_process_callback(8, 2000) end
end

local function readInts(shmem, from, count)
  local values = {}
  for i = 0, count - 1 do values[#values + 1] = shmem:to_int(from + i):array()[1] end
  return values
end

-- Each kick played in time for its opening to show, with the first rise of the receiver's output in the kick's
-- span (up to the next kick): its delay in samples, or false when lost. Rises before the first kick and after the
-- first in a span are strays.
local function delaysOfKicks(kicks, rises, rolledTo, blockLength)
  local delays, strays = {}, 0
  local nextRise = 1
  while nextRise <= #rises and (#kicks == 0 or rises[nextRise] < kicks[1]) do
    strays, nextRise = strays + 1, nextRise + 1
  end
  for i, kick in ipairs(kicks) do
    local spanEnd = kicks[i + 1] or math.huge
    local due = kick + blockLength + detectionSamples < rolledTo
    local opening = nil
    while nextRise <= #rises and rises[nextRise] < spanEnd do
      if opening == nil then
        opening = rises[nextRise]
      elseif due then
        strays = strays + 1
      end
      nextRise = nextRise + 1
    end
    if due then delays[#delays + 1] = opening and opening - kick or false end
  end
  return delays, strays
end

-- "1025 x9, 2049 x1, lost x1"
local function delaySummary(delays)
  local counts, values, lost = {}, {}, 0
  for _, delay in ipairs(delays) do
    if delay then
      if not counts[delay] then values[#values + 1] = delay end
      counts[delay] = (counts[delay] or 0) + 1
    else
      lost = lost + 1
    end
  end
  table.sort(values)
  local parts = {}
  for _, delay in ipairs(values) do parts[#parts + 1] = string.format("%d x%d", delay, counts[delay]) end
  if lost > 0 then parts[#parts + 1] = "lost x" .. lost end
  return table.concat(parts, ", ")
end

-- Reports the run's kicks and returns whether each opened the receiver one block late, none early, late, twice
-- or not at all.
local function measure(what, signal, probe, blockLength)
  local kicks = readInts(signal, 4, signal:atomic_get_int(0))
  local rises = readInts(probe, 4, probe:atomic_get_int(0))
  local delays, strays = delaysOfKicks(kicks, rises, probe:atomic_get_int(2), blockLength)
  local oneBlock, early, late, lost = 0, 0, 0, 0
  for _, delay in ipairs(delays) do
    if not delay then
      lost = lost + 1
    elseif delay < blockLength then
      early = early + 1
    elseif delay > blockLength + detectionSamples then
      late = late + 1
    else
      oneBlock = oneBlock + 1
    end
  end
  local ok = #delays > 0 and oneBlock == #delays and strays == 0
  report("%s, %d-sample blocks: %d of %d kicks one block late, %d early, %d late, %d lost, %d stray openings "
           .. "(delays: %s)%s", what, blockLength, oneBlock, #delays, early, late, lost, strays,
         delaySummary(delays), ok and "" or ": FAILED")
  if not ok then
    report("  kicks at %s; rises at %s; rolled to %d", table.concat(kicks, " "), table.concat(rises, " "),
           probe:atomic_get_int(2))
  end
  return ok
end

local function clearRecords(signal, probe)
  signal:atomic_set_int(0, 0)
  probe:atomic_set_int(0, 0)
  probe:atomic_set_int(2, 0)
end

local function locateToStart()
  Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop,
                         ARDOUR.TransportRequestSource.TRS_UI)
  waitFor(function() return Session:transport_sample() == 0 and not Session:transport_rolling() end,
          "the transport to 0")
  ARDOUR.LuaAPI.wait_for_process_callback(4, 2000)
end

local function play(signal, probe)
  clearRecords(signal, probe)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  waitFor(function() return Session:transport_rolling() end, "the transport rolling")
  ARDOUR.LuaAPI.usleep(math.floor(playSeconds * 1e6))
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  waitFor(function() return not Session:transport_rolling() end, "the transport stopped")
  ARDOUR.LuaAPI.wait_for_process_callback(2, 2000)
end

local function export(signal, probe)
  clearRecords(signal, probe)
  local exporter = Session:simple_export()
  exporter:set_name("exchange")
  exporter:set_folder(dir .. "/export")
  exporter:set_range(0, exportSamples)
  -- "WAV @ session-rate" of /usr/share/ardour7/export/wav.preset
  assert(exporter:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "Ardour has no WAV export preset")
  assert(exporter:run_export(), "Ardour's export failed")
  report("exported")
end

local case = assert(cases[caseName], "no case " .. tostring(caseName))
if case.oneThread then ARDOUR.config():set_processor_usage(1) end
create_session(dir, caseName, sampleRate)
local kickTrack, noiseTrack = addTrack("kick"), addTrack("noise")
local kicks, signal = addTestProcessor(kickTrack, 0, roles.kicks)
addTestProcessor(noiseTrack, 0, roles.level)
addGate(kickTrack, case.sender, sendMode)
local receiver = addGate(noiseTrack, case.receiver, receiveMode)
local _, probe = addTestProcessor(noiseTrack, 2, roles.probe)
setKicks(kicks, 3, kickLength)
report("%s: %s sender, %s receiver", caseName, case.sender.label, case.receiver.label)

local failed = 0
local toggled = ", the receiver switched off and on before"
if stepName == "play" then
  setBlockLength(playBlock, probe)
  setKicks(kicks, 2, playKickPeriod)
  -- Two plays, or a first and three after the receiver was switched off and on.
  local plays = case.toggleReceiver and 4 or 2
  for run = 1, plays do
    progress("play %d", run)
    setKicks(kicks, 1, firstKicks[run])
    local toggles = case.toggleReceiver and run > 1
    locateToStart()
    if toggles then toggle(receiver, probe, false) end
    play(signal, probe)
    if not measure("play " .. run .. (toggles and toggled or ""), signal, probe, playBlock) then
      failed = failed + 1
    end
  end
elseif stepName == "export" then
  setBlockLength(exportBlock, probe)
  setKicks(kicks, 1, firstKicks[1])
  setKicks(kicks, 2, exportKickPeriod)
  if case.toggleReceiver then toggle(receiver, probe, true) end
  progress("export")
  export(signal, probe)
  if not measure("export" .. (case.toggleReceiver and toggled or ""), signal, probe, exportBlock) then
    failed = failed + 1
  end
else
  error("no step " .. tostring(stepName))
end
close_session()
assert(failed == 0, string.format("%s %s: %d runs with kicks not one block late", caseName, stepName, failed))
