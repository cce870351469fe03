// Message lists, of the client exception and of the IDL alike.
#pragma once

#include <cstdint>
#include <span>

#include "keplibhelper/client_exception.h"
#include "tnlib/input_limits.h"
#include "tnlib/resources.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

inline GenericClientException::message_union idEntry(std::uint32_t msgId, std::int32_t argumentCount) {
    GenericClientException::message_union entry;
    entry.msgId({msgId, argumentCount});
    return entry;
}

inline GenericClientException::message_union textEntry(const TNLib400::SWCharString& text) {
    GenericClientException::message_union entry;
    entry.msgString(text);
    return entry;
}

/// Turns a list that may come from a peer into texts. What is malformed asserts, and never leads outside the list.
template <class Entry>
class MessageFormatter {
public:
    MessageFormatter(std::span<const Entry> entries, std::uint32_t& index) : m_entries(entries), m_index(index) {}

    /// The text of the message at the index, which moves past it and always moves on.
    TNLib400::SWCharString next(int depth = 0) {
        if (!isAt(GenericClientException::mt_id)) return giveUp(1);
        if (depth == TNLib400::kMaxNesting) return giveUp(remaining());

        const auto& head = m_entries[m_index++].msgId();
        TNLib400::SResString text(TNLib400::SResManager::LoadString(head.msgId), u'%');
        for (std::int32_t i = 0; i < head.num_strings && remaining() > 0; ++i) {
            if (isAt(GenericClientException::mt_id)) {
                text << next(depth + 1);
            } else if (isAt(GenericClientException::mt_string)) {
                text << m_entries[m_index++].msgString();
            } else {
                return giveUp(1);
            }
        }
        return text;
    }

private:
    std::uint32_t remaining() const {
        return m_index < m_entries.size() ? static_cast<std::uint32_t>(m_entries.size()) - m_index : 0;
    }

    /// The two kinds of list number their entry types alike. An IDL entry that was never set is of neither.
    bool isAt(std::uint32_t type) const {
        if (remaining() == 0) return false;
        const Entry& entry = m_entries[m_index];
        if constexpr (requires { entry._OB_isSet(); }) {
            if (!entry._OB_isSet()) return false;
        }
        return entry._d() == type;
    }

    TNLib400::SWCharString giveUp(std::uint32_t skipped) {
        TN_FAIL("0");
        m_index += skipped;
        return {};
    }

    std::span<const Entry> m_entries;
    std::uint32_t& m_index;
};

template <class List>
TNLib400::SWCharString formatMessage(const List& list, std::uint32_t& index) {
    return MessageFormatter<typename List::value_type>({list.begin(), list.end()}, index).next();
}

template <class List>
TNLib400::SWCharString formatFirstMessage(const List& list) {
    std::uint32_t index = 0;
    return formatMessage(list, index);
}

}  // namespace Keplibhelper400
