// The info-store proxies: each operation is the one retrying call over the managed service's stub.
#include "keplibhelper/kep_i_proxy.h"

#include "proxy_calls.h"

using Keplibhelper400::IManagedService;
using TNLib400::CSmartRefCountPtr;

KEP_KEPi_InfoCollectionListenerProxy::KEP_KEPi_InfoCollectionListenerProxy(
    const CSmartRefCountPtr<IManagedService>& service)
    : m_calls(service) {}

void KEP_KEPi_InfoCollectionListenerProxy::push(std::int32_t handle, const KEP_KEPi_InfoWireObjects& objects) {
    m_calls.call(&KEP_KEPi_InfoCollectionListener::push, handle, objects);
}

void KEP_KEPi_InfoCollectionListenerProxy::free() {
    m_calls.call(&KEP_KEPi_InfoCollectionListener::free);
}

KEP_KEPi_InfoStoreEx4Proxy::KEP_KEPi_InfoStoreEx4Proxy(const CSmartRefCountPtr<IManagedService>& service)
    : m_calls(service) {}

std::int32_t KEP_KEPi_InfoStoreEx4Proxy::query(std::int32_t options, const char16_t* text,
                                               KEP_KEPi_InfoWireObjects*& objects) {
    return m_calls.call(&KEP_KEPi_InfoStore::query, options, text, objects);
}

std::int32_t KEP_KEPi_InfoStoreEx4Proxy::register_query(std::int32_t options, const char16_t* text,
                                                        std::int32_t interval,
                                                        KEP_KEPi_InfoCollectionListener* listener) {
    return m_calls.call(&KEP_KEPi_InfoStore::register_query, options, text, interval, listener);
}

void KEP_KEPi_InfoStoreEx4Proxy::unregister_query(std::int32_t handle) {
    m_calls.call(&KEP_KEPi_InfoStore::unregister_query, handle);
}

std::int32_t KEP_KEPi_InfoStoreEx4Proxy::commit(std::int32_t options, const KEP_KEPi_InfoWireObjects& objects,
                                                KEP_KEPi_InfoWireObjects*& committed) {
    return m_calls.call(&KEP_KEPi_InfoStore::commit, options, objects, committed);
}

std::int32_t KEP_KEPi_InfoStoreEx4Proxy::prepare_commit(std::int32_t count, KEP_KEPi_InfoWireObjectIDs*& ids) {
    return m_calls.call(&KEP_KEPi_InfoStore::prepare_commit, count, ids);
}

void KEP_KEPi_InfoStoreEx4Proxy::free() {
    m_calls.call(&KEP_KEPi_InfoStore::free);
}

std::int32_t KEP_KEPi_InfoStoreEx4Proxy::queryEx(std::int32_t options, const char16_t* text,
                                                 KEP_KEPi_InfoWireObjects*& objects,
                                                 KEP_KEPi_InfoObjectWireIterator*& rest) {
    return m_calls.call(&KEP_KEPi_InfoStoreEx::queryEx, options, text, objects, rest);
}

std::int32_t KEP_KEPi_InfoStoreEx4Proxy::prepare_commitEx2(std::int32_t count, KEP_KEPi_InfoWireObjectIDExs*& ids) {
    return m_calls.call(&KEP_KEPi_InfoStoreEx2::prepare_commitEx2, count, ids);
}

void KEP_KEPi_InfoStoreEx4Proxy::getUIDs(std::int32_t count, KEP_KEPi_UIDs*& ids) {
    m_calls.call(&KEP_KEPi_InfoStoreEx2::getUIDs, count, ids);
}

std::int32_t KEP_KEPi_InfoStoreEx4Proxy::queryEx3(std::int32_t tag, std::int32_t options, const char16_t* text,
                                                  KEP_KEPi_InfoWireObjects3*& objects,
                                                  KEP_KEPi_InfoObjectWireIteratorEx3*& rest) {
    return m_calls.call(&KEP_KEPi_InfoStoreEx3::queryEx3, tag, options, text, objects, rest);
}

std::int32_t KEP_KEPi_InfoStoreEx4Proxy::commitEx3(std::int32_t tag, std::int32_t options,
                                                   const KEP_KEPi_InfoWireObjects3& objects,
                                                   KEP_KEPi_InfoWireObjects3*& committed) {
    return m_calls.call(&KEP_KEPi_InfoStoreEx3::commitEx3, tag, options, objects, committed);
}

std::int32_t KEP_KEPi_InfoStoreEx4Proxy::prepare_commitEx3(std::int32_t tag, std::int32_t count,
                                                           KEP_KEPi_InfoWireObjectIDExs*& ids) {
    return m_calls.call(&KEP_KEPi_InfoStoreEx3::prepare_commitEx3, tag, count, ids);
}

void KEP_KEPi_InfoStoreEx4Proxy::freeEx3(std::int32_t tag) {
    m_calls.call(&KEP_KEPi_InfoStoreEx3::freeEx3, tag);
}

void KEP_KEPi_InfoStoreEx4Proxy::getUIDsEx3(std::int32_t tag, std::int32_t count, KEP_KEPi_UIDs*& ids) {
    m_calls.call(&KEP_KEPi_InfoStoreEx3::getUIDsEx3, tag, count, ids);
}

void KEP_KEPi_InfoStoreEx4Proxy::batchQuery(std::int32_t tag, const KEP_KEPi_QueryStringBatch3& texts,
                                            KEP_KEPi_InfoWireObjectsBatch3*& objects,
                                            KEP_KEPi_InfoObjectWireIteratorBatch3*& rests) {
    m_calls.call(&KEP_KEPi_InfoStoreEx4::batchQuery, tag, texts, objects, rests);
}

std::int32_t KEP_KEPi_InfoStoreEx4Proxy::commitEx4(std::int32_t tag, std::int32_t options,
                                                   const KEP_KEPi_InfoWireObjects3& objects,
                                                   KEP_KEPi_InfoWireObjects3*& committed, KEP_SeqAny*& firstResults,
                                                   KEP_SeqAny*& secondResults) {
    return m_calls.call(&KEP_KEPi_InfoStoreEx4::commitEx4, tag, options, objects, committed, firstResults,
                        secondResults);
}

KEP_KEPi_InfoObjectWireIteratorEx3Proxy::KEP_KEPi_InfoObjectWireIteratorEx3Proxy(
    const CSmartRefCountPtr<IManagedService>& service)
    : m_calls(service) {}

char16_t* KEP_KEPi_InfoObjectWireIteratorEx3Proxy::getQueryString() {
    return m_calls.call(&KEP_KEPi_InfoObjectWireIterator::getQueryString);
}

std::int32_t KEP_KEPi_InfoObjectWireIteratorEx3Proxy::getNextBatch(KEP_KEPi_InfoWireObjects*& objects,
                                                                   CORBA_Boolean& more) {
    return m_calls.call(&KEP_KEPi_InfoObjectWireIterator::getNextBatch, objects, more);
}

CORBA_Boolean KEP_KEPi_InfoObjectWireIteratorEx3Proxy::moreData() {
    return m_calls.call(&KEP_KEPi_InfoObjectWireIterator::moreData);
}

void KEP_KEPi_InfoObjectWireIteratorEx3Proxy::free() {
    m_calls.call(&KEP_KEPi_InfoObjectWireIterator::free);
}

std::int32_t KEP_KEPi_InfoObjectWireIteratorEx3Proxy::getNextBatchEx3(std::int32_t tag,
                                                                      KEP_KEPi_InfoWireObjects3*& objects,
                                                                      CORBA_Boolean& more) {
    return m_calls.call(&KEP_KEPi_InfoObjectWireIteratorEx3::getNextBatchEx3, tag, objects, more);
}
