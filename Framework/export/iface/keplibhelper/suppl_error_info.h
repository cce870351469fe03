#pragma once

#include <cstdint>
#include <memory>

#include "keplibhelper/plong.h"
#include "tnlib/containers.h"
#include "tnlib/export.h"
#include "tnlib/strings.h"

namespace Keplibhelper400 {

/// What a server said about an error beyond its code and its messages. Copies are independent.
class KEP_API SupplErrorInfo {
public:
    /// Undefined means that the server sent something of an unknown type, and NotUsed that it sent nothing.
    enum Discriminant { Undefined, NotUsed, BatchError };

    struct KEP_API ErrInfoBase {
        virtual ~ErrInfoBase() = default;
    };

    /// How far the info store got with a batch of objects.
    struct KEP_API ErrInfoBatch : ErrInfoBase {
        /// For each failed item that has a code, a line feed and the text of that code.
        TNLib400::SWCharString FullErrorMessage() const;
        /// The message id, or 0 for a code that has none.
        static std::uint32_t StringIdFromFailureCode(std::int32_t code);

        TNLib400::SIArray<PLong> m_failedItems;
        /// One for each failed item.
        TNLib400::SIArray<PLong> m_failureCodes;
        TNLib400::SIArray<PLong> m_untriedItems;
    };

    Discriminant get_Discriminant() const { return m_discriminant; }
    /// Asserts, and gives an empty batch, when there is none.
    ErrInfoBatch get_BatchError() const;

    void set_Undefined() { set(Undefined, nullptr); }
    void set_NotUsed() { set(NotUsed, nullptr); }
    void set_BatchError(const ErrInfoBatch& batch);

private:
    void set(Discriminant discriminant, std::shared_ptr<const ErrInfoBase> info);

    Discriminant m_discriminant = NotUsed;
    std::shared_ptr<const ErrInfoBase> m_info;
};

}  // namespace Keplibhelper400
