// A base for the example's administrator services: each operation that a subclass does not override raises
// CORBA_NO_IMPLEMENT, and free() disconnects the servant.
#pragma once

#include "kepa_skel.h"

namespace cluster {

// Overriding an operation replaces its throw, so a subclass can support a few operations and leave
// the rest. A caller of an unsupported one gets the exception, not a null pointer or an empty list
// that could pass for a result.
class ServiceAdmin : public KEP_KEPa_KEPServiceAdminEx_skel {
public:
    // The _var owns the ORB reference and releases it at the end of the statement, after the
    // disconnect. The servant is not deleted here, so an override that does more must still make
    // this call.
    void free() override { CORBA_ORB_var(CORBA_ORB_init())->disconnect(this); }

    KEP_SeqNames* getAvailableMetrics() override { throw CORBA_NO_IMPLEMENT(); }
    KEP_SeqProperty* getNVMetrics(const KEP_SeqNames&) override { throw CORBA_NO_IMPLEMENT(); }
    CORBA_Any* getMetric(const char16_t*) override { throw CORBA_NO_IMPLEMENT(); }
    // Raising, where false could be returned, keeps a missing operation apart from a refused
    // listener.
    CORBA_Boolean registerMetricsListener(KEP_KEPa_KEPListener*, const KEP_SeqNames&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    CORBA_Boolean unregisterMetricsListener(KEP_KEPa_KEPListener*) override { throw CORBA_NO_IMPLEMENT(); }
    CORBA_Boolean reregisterMetricsListener(KEP_KEPa_KEPListener*, const KEP_SeqNames&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    KEP_SeqNames* getAvailableParameters() override { throw CORBA_NO_IMPLEMENT(); }
    CORBA_Any* getParam(const char16_t*) override { throw CORBA_NO_IMPLEMENT(); }
    KEP_SeqProperty* getNVParams(const KEP_SeqNames&) override { throw CORBA_NO_IMPLEMENT(); }
    void setNVParams(const KEP_SeqProperty&) override { throw CORBA_NO_IMPLEMENT(); }
    void setParam(const char16_t*, const CORBA_Any&) override { throw CORBA_NO_IMPLEMENT(); }
    // The last argument is an output, and the throw leaves it unassigned.
    void setParamEx(const char16_t*, const CORBA_Any&, CORBA_Any*&) override { throw CORBA_NO_IMPLEMENT(); }
    KEP_SeqNames* getAvailableParamObjs() override { throw CORBA_NO_IMPLEMENT(); }
    CORBA_Object* getParamObj(const char16_t*) override { throw CORBA_NO_IMPLEMENT(); }
    CORBA_Boolean registerParamsListener(KEP_KEPa_KEPListener*, const KEP_SeqNames&) override {
        throw CORBA_NO_IMPLEMENT();
    }
    CORBA_Boolean unregisterParamsListener(KEP_KEPa_KEPListener*) override { throw CORBA_NO_IMPLEMENT(); }
    CORBA_Boolean reregisterParamsListener(KEP_KEPa_KEPListener*, const KEP_SeqNames&) override {
        throw CORBA_NO_IMPLEMENT();
    }
};

}  // namespace cluster
