#pragma once

#include <cstdint>
#include <utility>

#include "keplibhelper/suppl_error_info.h"
#include "orb/exceptions.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// What a client is told when a call fails: an HRESULT, messages for the user, and a detail for diagnosis. A null text
/// is the empty one. See docs/errors.md.
class KEP_API GenericClientException {
public:
    struct message_id {
        std::uint32_t msgId = 0;
        /// How many arguments follow, each a text or a message of its own.
        std::int32_t num_strings = 0;
    };

    enum message_type : std::uint32_t { mt_id, mt_string };

    /// One entry of a message list. Asking for what it does not hold asserts, and gives the member as it is.
    class KEP_API message_union {
    public:
        message_type _d() const;
        void _d(message_type type);

        const message_id& msgId() const;
        message_id& msgId() { return const_cast<message_id&>(std::as_const(*this).msgId()); }
        void msgId(const message_id& id);

        const TNLib400::SWCharString& msgString() const;
        void msgString(const TNLib400::SWCharString& text);

    private:
        message_id m_id;
        TNLib400::SWCharString m_text;
        bool m_initialized = false;
        message_type m_type = mt_id;
    };

    using Messages = TNLib400::SIArray<message_union>;
    using Arguments = TNLib400::SIArray<TNLib400::SWCharString>;

    /// Code 0, and a message that names no cause.
    GenericClientException();
    GenericClientException(std::int32_t code, Messages messages, const char16_t* detail, SupplErrorInfo info = {});
    GenericClientException(std::int32_t code, std::uint32_t msgId, const Arguments& args, const char16_t* detail);
    explicit GenericClientException(const CORBA_SystemException& ex);
    /// For an exception that the caller does not know, user exceptions among them: asserts, and names no cause.
    explicit GenericClientException(const CORBA_Exception& ex);

    GenericClientException(const GenericClientException&) = default;
    GenericClientException& operator=(const GenericClientException&) = default;
    virtual ~GenericClientException() = default;

    std::int32_t get_ErrorCode() const { return m_code; }
    void set_ErrorCode(std::int32_t code) { m_code = code; }

    const Messages& get_messages() const { return m_messages; }
    void add_Message(std::uint32_t msgId, const Arguments& args);
    void clear_Message() { m_messages.RemoveAll(); }

    /// The text of every message, each followed by a line feed.
    TNLib400::SWCharString get_Reason() const;
    TNLib400::SWCharString get_Detail() const { return m_detail; }
    /// These two cut the text so that it fits `size` characters with its terminating zero.
    void get_Reason(char16_t* buffer, std::uint32_t size) const;
    void get_Detail(char16_t* buffer, std::uint32_t size) const;
    /// Puts `text` and a line feed in front.
    void add_Detail(const char16_t* text);

    const SupplErrorInfo& get_SupplErrInfo() const { return m_info; }
    void set_SupplErrInfo(const SupplErrorInfo& info) { m_info = info; }

private:
    std::int32_t m_code = 0;
    Messages m_messages;
    TNLib400::SWCharString m_detail;
    SupplErrorInfo m_info;
};

}  // namespace Keplibhelper400
