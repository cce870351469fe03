#include "keplibhelper/client_exception.h"

#include "messages.h"
#include "orb_failures.h"
#include "tnlib/trace.h"

namespace Keplibhelper400 {

using namespace TNLib400;

namespace {

constexpr std::uint32_t kUnspecifiedErrorMessage = 48133;

void copyOut(const SWCharString& text, char16_t* buffer, std::uint32_t size) {
    if (!buffer) TN_FAIL("buffer != NULL");
    TN_ASSERT(size > 0);
    if (!buffer || size == 0) return;
    CopyStringN(buffer, size, text);
    buffer[size - 1] = 0;
}

}  // namespace

GenericClientException::message_type GenericClientException::message_union::_d() const {
    if (!m_initialized) TN_FAIL("_ob_i_");
    return m_type;
}

void GenericClientException::message_union::_d(message_type type) {
    if (_d() != type) TN_FAIL("_OB_check(_ob_d)");
    m_type = type;
}

const GenericClientException::message_id& GenericClientException::message_union::msgId() const {
    if (_d() != mt_id) TN_FAIL("_OB_check((message_type)0)");
    return m_id;
}

void GenericClientException::message_union::msgId(const message_id& id) {
    m_id = id;
    m_type = mt_id;
    m_initialized = true;
}

const SWCharString& GenericClientException::message_union::msgString() const {
    if (_d() != mt_string) TN_FAIL("_OB_check((message_type)1)");
    return m_text;
}

void GenericClientException::message_union::msgString(const SWCharString& text) {
    m_text = text;
    m_type = mt_string;
    m_initialized = true;
}

GenericClientException::GenericClientException() : GenericClientException(0, kUnspecifiedErrorMessage, {}, nullptr) {}

GenericClientException::GenericClientException(std::int32_t code, Messages messages, const char16_t* detail,
                                               SupplErrorInfo info)
    : m_code(code), m_messages(std::move(messages)), m_detail(detail), m_info(std::move(info)) {}

GenericClientException::GenericClientException(std::int32_t code, std::uint32_t msgId, const Arguments& args,
                                               const char16_t* detail)
    : m_code(code), m_detail(detail) {
    add_Message(msgId, args);
}

GenericClientException::GenericClientException(const CORBA_SystemException& ex)
    : GenericClientException(describeSystemFailure(ex)) {}

GenericClientException::GenericClientException(const CORBA_Exception&)
    : GenericClientException(describeUnknownFailure(u"Unknown corba exception")) {}

void GenericClientException::add_Message(std::uint32_t msgId, const Arguments& args) {
    m_messages.Add(idEntry(msgId, static_cast<std::int32_t>(args.GetSize())));
    for (const SWCharString& argument : args) m_messages.Add(textEntry(argument));
}

SWCharString GenericClientException::get_Reason() const {
    SWCharString reason;
    for (std::uint32_t index = 0; index < m_messages.GetSize();) reason += formatMessage(m_messages, index) + u'\n';
    return reason;
}

void GenericClientException::get_Reason(char16_t* buffer, std::uint32_t size) const {
    copyOut(get_Reason(), buffer, size);
}

void GenericClientException::get_Detail(char16_t* buffer, std::uint32_t size) const {
    copyOut(m_detail, buffer, size);
}

void GenericClientException::add_Detail(const char16_t* text) {
    m_detail = SWCharString(text) + u'\n' + m_detail;
}

}  // namespace Keplibhelper400
