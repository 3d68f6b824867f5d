-- Run by scripts/ardour-programs.sh in ardour7-lua: the saved session opened again shows the last program.
local dir, name = arg[1], arg[2]
dofile(arg[3])

load_session(dir, name)
local gate = nil
for route in Session:get_routes():iter() do
  local processor = route:nth_plugin(0)
  if not processor:isnil() then gate = processor end
end
assert(gate, "the reopened session holds no plug-in")
expectThreshold(gate, programs[#programs], "reopened")
close_session()
