// An action run when a scope ends, however it ends.
#pragma once

#include <utility>

namespace Keplibhelper400 {

/// Runs an action when the scope ends, however it ends. The action must not throw.
template <class Action>
class AtExit {
public:
    explicit AtExit(Action action) : m_action(std::move(action)) {}
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;
    ~AtExit() { m_action(); }

private:
    Action m_action;
};

}  // namespace Keplibhelper400
