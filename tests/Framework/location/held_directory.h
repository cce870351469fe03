// A directory whose first answer waits until the test lets it go. What it and the test share outlives it, so that the
// test can tell whether it was freed while a build still waited for that answer.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "handlers_support.h"
#include "kepframework/server_handler.h"

namespace test {

class DirectoryHold {
public:
    /// The first caller waits here until letGo().
    void wait() {
        std::unique_lock hold(m_mutex);
        if (m_asked++ != 0) return;
        m_changed.wait(hold, [&] { return m_released; });
    }
    bool holding() {
        const std::lock_guard hold(m_mutex);
        return m_asked > 0 && !m_released;
    }
    void letGo() {
        {
            const std::lock_guard hold(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }
    void noteFreed() {
        const std::lock_guard hold(m_mutex);
        m_freedWhileHeld = m_asked > 0 && !m_released;
    }
    bool freedWhileHeld() {
        const std::lock_guard hold(m_mutex);
        return m_freedWhileHeld;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_asked = 0;
    bool m_released = false;
    bool m_freedWhileHeld = false;
};

/// Answers each find with the servers that it lists at that moment, of the kind and with the name asked for when the
/// request gives them, as a central server does; the first answer waits for its hold.
class HeldDirectory : public Keplibhelper400::IDirectory {
public:
    explicit HeldDirectory(std::vector<DirectoryBag> bags,
                           std::shared_ptr<DirectoryHold> hold = std::make_shared<DirectoryHold>())
        : m_bags(std::move(bags)), m_hold(std::move(hold)) {}
    ~HeldDirectory() override { m_hold->noteFreed(); }

    void find(const Spec& asked, const TNLib400::SWCharString&, const TNLib400::SWCharString&, int,
              Keplibhelper400::ServerBags& servers) override {
        const std::u16string kind = asked->getKind();
        const std::u16string name = asked->getName();
        {
            const std::lock_guard hold(m_mutex);
            for (const DirectoryBag& bag : m_bags) {
                if ((kind.empty() || bag.kind == kind) && (name.empty() || bag.name == name)) servers.Add(bag.make());
            }
        }
        const std::shared_ptr<DirectoryHold> hold = m_hold;  // the directory itself may be gone once it returns
        hold->wait();
    }
    void listDead(const std::u16string& name) {
        const std::lock_guard hold(m_mutex);
        for (DirectoryBag& bag : m_bags) bag.alive = bag.name == name ? 0 : bag.alive;
    }
    DirectoryHold& hold() const { return *m_hold; }

private:
    std::mutex m_mutex;
    std::vector<DirectoryBag> m_bags;
    std::shared_ptr<DirectoryHold> m_hold;
};

}  // namespace test
