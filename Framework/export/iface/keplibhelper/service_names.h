// The names under which a server's factory is asked for its services.
#pragma once

namespace Keplibhelper400 {

namespace detail {
struct CommonServiceNames {
    static constexpr const char16_t* KEPa_IEventServerAdministrator = u"KEPAdministrator";
    static constexpr const char16_t* KEPa_IInfoServerAdministrator = u"KEPAdministrator";
    static constexpr const char16_t* KEPa_ICacheServerAdministrator = u"KEPAdministrator";
    static constexpr const char16_t* KEPa_IPageServerAdministrator = u"KEPAdministrator";
    static constexpr const char16_t* KEPa_IPLU21CacheAdministrator = u"KEPAdministrator";
    static constexpr const char16_t* KEPa_IPLU21ProcAdministrator = u"KEPAdministrator";
    static constexpr const char16_t* KEPip_IInfoServerInfoProcessing = u"InfoProcessing";
};
}  // namespace detail

struct NativeChar_Services : detail::CommonServiceNames {
    static constexpr const char16_t* KEPa_IKEPAdministrator = u"KEPAdministrator";
    static constexpr const char16_t* KEPi_IInfoStore = u"InfoStore";
    static constexpr const char16_t* KEPs_ILogon = u"Logon";
};

struct KEP_Char_Services : detail::CommonServiceNames {
    static constexpr const char16_t* PING_IPinger = u"Pinger";
};

}  // namespace Keplibhelper400
