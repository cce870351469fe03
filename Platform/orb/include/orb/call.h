// The two ends of a call. A stub method is one OB::invoke(), and a skeleton is a table of OB::serve().
// A request holds the in-arguments in their order; a reply holds the result, then the out-arguments.
#pragma once

#include <algorithm>
#include <array>
#include <exception>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "orb/cdr.h"
#include "orb/exceptions.h"
#include "orb/holders.h"
#include "orb/object.h"
#include "orb/typecode.h"
#include "tnlib/export.h"

/// One call, as the client's transport sees it. The request may be written more than once.
class KEP_API OBCall {
public:
    virtual void marshalArguments(OBOutput& out) const = 0;
    virtual void unmarshalResults(OBInput& in) = 0;
    /// Reads the members of the user exception `id`. Null when the operation does not declare it.
    virtual std::exception_ptr unmarshalException(std::string_view id, OBInput& in) const = 0;

    const char* operation() const { return m_operation; }
    bool isOneway() const { return m_oneway; }

protected:
    OBCall(const char* operation, bool oneway) : m_operation(operation), m_oneway(oneway) {}
    ~OBCall() = default;

private:
    const char* m_operation;
    bool m_oneway;
};

/// One call, as the server's transport sees it. The results may be written more than once.
class KEP_API OBUpcall {
public:
    virtual void unmarshalArguments(OBInput& in) = 0;
    virtual void run() = 0;
    virtual void marshalResults(OBOutput& out) const = 0;

protected:
    ~OBUpcall() = default;
};

/// A request that waits for its servant.
class KEP_API OBRequest {
public:
    virtual std::string_view operation() const = 0;
    /// Takes `upcall` through its steps and replies. `raises` holds the ids of the declared exceptions, in static
    /// storage. A system exception reaches the caller as it is, and anything else as CORBA_UNKNOWN.
    virtual void serve(OBUpcall& upcall, std::span<const char* const> raises) = 0;

protected:
    ~OBRequest() = default;
};

namespace OB {

/// Owns a result or an out-argument of the type T until it is handed over.
template <class T>
class Returned {
public:
    T& slot() { return m_value; }
    T take() { return m_value; }
    void marshal(OBOutput& out) const { OBMarshal(m_value, out); }
    void unmarshal(OBInput& in) { OBUnmarshal(m_value, in); }

private:
    T m_value{};
};

template <>
class Returned<void> {
public:
    void take() {}
    void marshal(OBOutput&) const {}
    void unmarshal(OBInput&) {}
};

template <class T>
class Returned<T*> {
public:
    T*& slot() { return m_holder.out(); }
    T* take() { return m_holder._retn(); }

    void marshal(OBOutput& out) const {
        if constexpr (kMayBeNil) {
            OBMarshal(m_holder.in(), out);
        } else {
            if (!m_holder) throw CORBA_BAD_PARAM("The servant returned a nil value");
            OBMarshal(*m_holder, out);
        }
    }

    void unmarshal(OBInput& in) {
        if constexpr (kMayBeNil) {
            OBUnmarshal(m_holder, in);
        } else {
            m_holder = new T;
            OBUnmarshal(*m_holder, in);
        }
    }

private:
    static constexpr bool kIsText = std::is_integral_v<T>;
    static constexpr bool kIsReference = Interface<T> || std::is_same_v<T, CORBA_TypeCode>;
    static constexpr bool kMayBeNil = kIsText || kIsReference;
    std::conditional_t<kIsText, OBStringVar<T>, std::conditional_t<kIsReference, OBObjVar<T>, OBSeqVar<T>>> m_holder;
};

// The client's end.

template <class T>
class InArgument {
public:
    explicit InArgument(const T& value) : m_value(value) {}
    void marshal(OBOutput& out) const { OBMarshal(m_value, out); }
    void unmarshal(OBInput&) {}
    void deliver() {}

private:
    const T& m_value;
};

/// The caller's variable is written only when the whole reply has been read, so a failed call leaves nothing to free.
template <class T>
class OutArgument {
public:
    explicit OutArgument(T& target) : m_target(target) {}
    void marshal(OBOutput&) const {}
    void unmarshal(OBInput& in) { m_value.unmarshal(in); }
    void deliver() { m_target = m_value.take(); }

private:
    T& m_target;
    Returned<T> m_value;
};

template <class T>
InArgument<T> in(const T& value) {
    return InArgument<T>(value);
}

template <class T>
OutArgument<T> out(T& target) {
    return OutArgument<T>(target);
}

/// The raises clause of an operation.
template <class... Exceptions>
struct Raises {
    static constexpr std::array<const char*, sizeof...(Exceptions)> kIds{Exceptions::_OB_id...};

    static std::exception_ptr unmarshal([[maybe_unused]] std::string_view id, [[maybe_unused]] OBInput& in) {
        std::exception_ptr found;
        ((id == Exceptions::_OB_id ? void(found = unmarshalAs<Exceptions>(in)) : void()), ...);
        return found;
    }

private:
    template <class Exception>
    static std::exception_ptr unmarshalAs(OBInput& in) {
        Exception exception;
        exception._OB_unmarshalMembers(in);
        return std::make_exception_ptr(std::move(exception));
    }
};

template <class Result, class Clause, class... Arguments>
class Call final : public OBCall {
public:
    Call(const char* operation, bool oneway, Arguments&... arguments)
        : OBCall(operation, oneway), m_arguments(arguments...) {}

    Result invokeOn(CORBA_Object& target) {
        target._OB_invoke(*this);
        std::apply([](auto&... argument) { (argument.deliver(), ...); }, m_arguments);
        return m_result.take();
    }

    void marshalArguments(OBOutput& out) const override {
        std::apply([&](auto&... argument) { (argument.marshal(out), ...); }, m_arguments);
    }
    void unmarshalResults(OBInput& in) override {
        m_result.unmarshal(in);
        std::apply([&](auto&... argument) { (argument.unmarshal(in), ...); }, m_arguments);
    }
    std::exception_ptr unmarshalException(std::string_view id, OBInput& in) const override {
        return Clause::unmarshal(id, in);
    }

private:
    std::tuple<Arguments&...> m_arguments;
    Returned<Result> m_result;
};

/// A two-way call, with each argument wrapped in in() or out().
template <class Result, class... Exceptions, class... Arguments>
Result invoke(CORBA_Object& target, const char* operation, Arguments... arguments) {
    return Call<Result, Raises<Exceptions...>, Arguments...>(operation, false, arguments...).invokeOn(target);
}

template <class... Arguments>
void invokeOneway(CORBA_Object& target, const char* operation, Arguments... arguments) {
    Call<void, Raises<>, Arguments...>(operation, true, arguments...).invokeOn(target);
}

// The server's end. The type of a parameter tells its direction: only an out-parameter is a reference to non-const.

template <class Stored>
class InParameter {
public:
    void unmarshal(OBInput& in) { OBUnmarshal(m_value, in); }
    const Stored& pass() const { return m_value; }
    void marshal(OBOutput&) const {}

private:
    Stored m_value{};
};

template <class T>
class OutParameter {
public:
    void unmarshal(OBInput&) {}
    T& pass() { return m_value.slot(); }
    void marshal(OBOutput& out) const { m_value.marshal(out); }

private:
    Returned<T> m_value;
};

// clang-format off
template <class T> struct Parameter : InParameter<T> {};
template <class T> struct Parameter<const T&> : InParameter<T> {};
template <class Char> struct Parameter<const Char*> : InParameter<OBStringVar<Char>> {};
template <class T> struct Parameter<T*> : InParameter<OBObjVar<T>> {};
template <class T> struct Parameter<T&> : OutParameter<T> {};
// clang-format on

template <class Servant, class Result, class... Parameters>
class Upcall final : public OBUpcall {
public:
    Upcall(Servant& servant, Result (Servant::*method)(Parameters...)) : m_servant(servant), m_method(method) {}

    void unmarshalArguments(OBInput& in) override {
        std::apply([&](auto&... parameter) { (parameter.unmarshal(in), ...); }, m_parameters);
    }
    void run() override {
        const auto call = [this](auto&... parameter) { return (m_servant.*m_method)(parameter.pass()...); };
        if constexpr (std::is_void_v<Result>) {
            std::apply(call, m_parameters);
        } else {
            m_result.slot() = std::apply(call, m_parameters);
        }
    }
    void marshalResults(OBOutput& out) const override {
        m_result.marshal(out);
        std::apply([&](auto&... parameter) { (parameter.marshal(out), ...); }, m_parameters);
    }

private:
    Servant& m_servant;
    Result (Servant::*m_method)(Parameters...);
    std::tuple<Parameter<Parameters>...> m_parameters;
    Returned<Result> m_result;
};

template <auto kMethod, class... Exceptions, class Servant>
void serve(Servant& servant, OBRequest& request) {
    Upcall upcall(servant, kMethod);
    request.serve(upcall, Raises<Exceptions...>::kIds);
}

template <class Servant>
struct Operation {
    std::string_view name;
    void (*serve)(Servant&, OBRequest&);
};

/// Serves `request` from `table`, which is sorted by name. False when the operation is not in it.
template <class Servant>
bool dispatch(std::span<const Operation<Servant>> table, Servant& servant, OBRequest& request) {
    const auto found = std::ranges::lower_bound(table, request.operation(), {}, &Operation<Servant>::name);
    if (found == table.end() || found->name != request.operation()) return false;
    found->serve(servant, request);
    return true;
}

}  // namespace OB
