#pragma once

#include <cstddef>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "orb/cdr.h"
#include "orb/exceptions.h"

/// Base of the IDL unions: the enumerator of value N selects the Nth branch. A union is unset, holds a branch, or
/// holds a tag without a branch that came from a peer. Writing an unset union, asking for its tag, or asking for a
/// branch that is not held raises CORBA_BAD_PARAM.
template <class Tag, class... Branches>
class OBUnion {
public:
    /// False until a branch is set or the union is read.
    bool _OB_isSet() const { return m_tag.has_value(); }

    Tag _d() const {
        if (!m_tag) throw CORBA_BAD_PARAM("The union was never set");
        return *m_tag;
    }

    void _OB_marshal(OBOutput& out) const {
        OBMarshal(_d(), out);
        std::visit([&](const auto& value) { marshalBranch(value, out); }, m_branch);
    }

    void _OB_unmarshal(OBInput& in) {
        m_tag = static_cast<Tag>(in.get32());
        m_branch = std::monostate();
        unmarshalBranch(in, std::index_sequence_for<Branches...>());
    }

protected:
    template <Tag kTag>
    using Branch = std::tuple_element_t<kTag, std::tuple<Branches...>>;

    template <Tag kTag>
    const Branch<kTag>& branch() const {
        if (m_branch.index() != kTag + 1) throw CORBA_BAD_PARAM("The union does not hold this branch");
        return std::get<kTag + 1>(m_branch);
    }

    template <Tag kTag>
    Branch<kTag>& branch() {
        return const_cast<Branch<kTag>&>(std::as_const(*this).template branch<kTag>());
    }

    template <Tag kTag>
    void select(Branch<kTag> value) {
        m_branch.template emplace<kTag + 1>(std::move(value));
        m_tag = kTag;
    }

private:
    static void marshalBranch(std::monostate, OBOutput&) {}
    static void marshalBranch(const auto& value, OBOutput& out) { OBMarshal(value, out); }

    template <std::size_t... kIndex>
    void unmarshalBranch(OBInput& in, std::index_sequence<kIndex...>) {
        ((*m_tag == kIndex ? OBUnmarshal(m_branch.template emplace<kIndex + 1>(), in) : void()), ...);
    }

    std::optional<Tag> m_tag;
    std::variant<std::monostate, Branches...> m_branch;
};
