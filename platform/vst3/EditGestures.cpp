#include "platform/vst3/EditGestures.h"

namespace marlquent::vst3
{
namespace
{
// A parameter's gesture as the host knows it.
enum : std::uint8_t
{
    // The host got its beginEdit and not yet its endEdit.
    open = 1,
    // With `open`: the gesture ended, its endEdit is still to go out.
    owed = 2,
    // The gesture under way started where the host could not be called: the host never hears of it.
    leftOut = 4,
};

void clear(std::uint8_t& state, std::uint8_t flags) noexcept
{
    state = static_cast<std::uint8_t>(state & ~flags);
}

// Applies `next` to the state until no other thread changed it meanwhile; returns what `next` returned.
template<typename Next> bool update(std::atomic<std::uint8_t>& state, Next&& next) noexcept
{
    auto current = state.load();
    for (;;)
    {
        auto changed = current;
        const bool tellHost = next(changed);
        if (changed == current || state.compare_exchange_weak(current, changed))
            return tellHost;
    }
}
} // namespace

void EditGestures::setParameters(std::vector<ParamId> parameterIds)
{
    count = 0;
    ids = std::move(parameterIds);
    states = std::make_unique<std::atomic<std::uint8_t>[]>(ids.size());
    count = static_cast<int>(ids.size());
    forget();
}

// A handful of parameters: a search costs less than a map would.
int EditGestures::indexOf(ParamId id) const noexcept
{
    for (int index = 0; index < count; ++index)
        if (ids[static_cast<size_t>(index)] == id)
            return index;

    return -1;
}

void EditGestures::forget() noexcept
{
    for (int index = 0; index < count; ++index)
        states[static_cast<size_t>(index)] = 0;
}

bool EditGestures::isLeftOut(ParamId id) const noexcept
{
    const int index = indexOf(id);
    return index >= 0 && (states[static_cast<size_t>(index)].load() & leftOut) != 0;
}

bool EditGestures::start(int index, bool hostCallable) noexcept
{
    if (index < 0 || index >= count)
        return false;

    return update(states[static_cast<size_t>(index)],
                  [hostCallable](std::uint8_t& state)
                  {
                      // A start while one is under way (no end in between) changes nothing.
                      if ((state & (open | owed)) == open || (state & leftOut) != 0)
                          return false;

                      // An end still owed must reach the host first: this gesture is then left out.
                      if (!hostCallable || (state & owed) != 0)
                      {
                          state |= leftOut;
                          return false;
                      }

                      state |= open;
                      return true;
                  });
}

bool EditGestures::finish(int index, bool hostCallable) noexcept
{
    if (index < 0 || index >= count)
        return false;

    return update(states[static_cast<size_t>(index)],
                  [hostCallable](std::uint8_t& state)
                  {
                      if ((state & leftOut) != 0)
                      {
                          clear(state, leftOut);
                          return false;
                      }

                      if ((state & (open | owed)) != open)
                          return false;

                      if (hostCallable)
                      {
                          clear(state, open);
                          return true;
                      }

                      state |= owed;
                      return false;
                  });
}

bool EditGestures::takeOwedEnd(int index) noexcept
{
    return update(states[static_cast<size_t>(index)],
                  [](std::uint8_t& state)
                  {
                      if ((state & owed) == 0)
                          return false;

                      clear(state, open | owed);
                      return true;
                  });
}

} // namespace marlquent::vst3
