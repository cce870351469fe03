#include <functional>

#include "bags.h"

namespace test {
namespace {

using Operation = std::function<void(CWireObject& target, const CWireObject& source)>;

const Operation kAssign = [](auto& target, auto& source) { target = source; };
const Operation kAppend = [](auto& target, auto& source) { target.Append(source); };
const Operation kApply = [](auto& target, auto& source) { CWireObject::ApplyDelta(target, source, {9}); };
const Operation kAppendAll = CWireObject::AppendWireObject;
const Operation kUpdate = [](auto& target, auto& source) { CWireObject::UpdateDelta(source, target); };
const Operation kSubtract = CWireObject::DeltaSubtract;
const Operation kWritable = [](auto& target, auto& source) { target.Set(source, CWireObject::ePropReadOnly, true); };
const Operation kMasked = [](auto& target, auto& source) { target.Set(source, kDirty | kBag, kReadOnly); };
const Operation kCopyOne = [](auto& target, auto& source) { target.CopyProp(1, shareRef(&source), true); };
const Operation kUpdateOne = [](auto& target, auto& source) { target.UpdateProp(1, source); };

TEST(Merging, EachOperationHasItsRulesAndLeavesCopiesAlone) {
    const struct {
        const Operation& operation;
        std::string target;
        std::string source;
        std::string result;
    } cases[] = {
        {kWritable, "3&9,03", "3&1,U3&2,03", "3&2,03"},
        {kMasked, "3&9,03", "3&1,03&2,83&3,c3&4={},2z", "3&2,83&4={},2z"},
        {kAppend, "3&1=a,0P&2=a,0P", "3&1,0P&2=b,0P&3,0P", "3&1=a,0P&2=b,0P&3,0P"},
        {kCopyOne, "3&1=1,U3", "3&1,1P", "3&1,1P"},
        {kCopyOne, "3&1=1,03", "3&1=2,013", "3&1=2,013"},
        {kCopyOne, "3&1=1,03", "3&2,03", "3&1=1,03"},
        {kUpdateOne, "3&1=1,03&2,03", "3&1,1P&2,1P", "3&2,03"},
        {kApply, "3&1,03", "3&1,1P&2,1P&9,03", "3&2,1P"},
        {kApply, "3&1={3&1,03&2,03&3,03},2z", "3&1={3&1=5,03&2,1P&9,03},2z", "3&1={3&1=5,03&3,03&9,03},2z"},
        {kApply, "3&1={3&1,03},2z&2,03", "3&1=5,03&2={},2z", "3&1=5,03&2={},2z"},
        {kApply, "3&1={3&1,03},3z", "3&1={3&2,03},2z", "3&1={3&2,03},2z"},
        {kAppendAll, "3&1,03&2={3&1,03},2z", "3&1,1P&2={3&2,03},2z", "3&1,1P&2={3&1,03&2,03},2z"},
        {kUpdate, "3&2,03&3=1,03", "3&2=5,03&4,03", "3&2=5,03&3=1,13"},
        {kUpdate, "3&1={3&1,03&2,03},3z", "3&1={3&1=5,03&3,03},2z", "3&1={3&1=5,03&2,13},2z"},
        {kUpdate, "3&1={},2z", "3&1={},3z", "3&1={},3z"},
        {kSubtract, "3&1,03&2,03&3={3&1,03},2z", "3&1=x,0P&2={},2z&3={3&1,03},2z&4={},2z", ""},
        {kSubtract, "3&1={3&1,03&2,03},2z", "3&1={3&1,03},2z", "3&1={3&2,03},2z"},
    };
    for (const auto& [operation, before, sourceText, result] : cases) {
        CWireObject target(before);
        const CWireObject copy(target);
        const CWireObject source(sourceText);
        operation(target, source);
        EXPECT_EQ(textOf(target), result) << before << " with " << sourceText;
        EXPECT_EQ(textOf(copy), before);
        EXPECT_EQ(textOf(source), sourceText);
    }
}

TEST(Merging, TheSourceMayBeTheTargetLieInsideItOrHoldIt) {
    const char* const text = "3&1={3&1=7,03&2={3&1,03},2z&3,03},2z&2={3&4,03},2z&3=1,83";
    const auto itself = [](CWireObject& bag) -> CWireObject& { return bag; };
    const auto inner = [](CWireObject& bag) -> CWireObject& { return bag.SetPropBag(1); };
    const auto innerUnlent = [](CWireObject& bag) -> const CWireObject& { return bag.GetPropBag(1); };
    const auto check = [&](const Operation& operation, auto targetIn, auto sourceIn) {
        CWireObject expected(text);
        CWireObject apart(text);
        operation(targetIn(expected), sourceIn(apart));
        CWireObject bag(text);
        CWireObject& target = targetIn(bag);
        operation(target, sourceIn(bag));
        EXPECT_EQ(textOf(bag), textOf(expected));
    };
    for (const Operation& operation : {kAssign, kWritable, kMasked, kAppend, kApply, kUpdate, kSubtract, kUpdateOne}) {
        check(operation, itself, itself);
        check(operation, itself, inner);
        check(operation, itself, innerUnlent);
        check(operation, inner, itself);
    }
}

/// Refuses the property whose id is the merge's flag word.
class Picky : public CWireObject {
public:
    using CWireObject::UpdateExistingPropertyBag;
    bool PropertyMergeShouldFail(std::int32_t id, const TypeHolder::ConstPtr&, std::uint32_t flags) const override {
        return static_cast<std::uint32_t>(id) == flags;
    }
};

TEST(Merging, ARefusalIsReportedByItsTopLevelId) {
    const CWireObject source("3&1={3&2,03&3,03},2z&2,03&3,03");
    for (const bool stop : {false, true}) {
        Picky target;
        target.SetPropBag(1);
        target.UpdateExistingPropertyBag(1, new Picky);
        CWireObject::IdSet failed;
        source.MergeObjectTo(&target, {}, true, true, 2, failed, stop);
        EXPECT_EQ(failed, (stop ? CWireObject::IdSet{1} : CWireObject::IdSet{1, 2}));
        EXPECT_EQ(textOf(target), stop ? "3&1={},2z" : "3&1={3&3,03},2z&3,03");
    }
}

TEST(Merging, AReadOnlyNestedBagThrowsInMidMerge) {
    const CapturedDiagnostics quiet;
    CWireObject target("3&2={},Wz");
    EXPECT_THROW(kApply(target, CWireObject("3&1,03&2={},2z&3,03")), CWireObject::ReadOnlyProperty);
    EXPECT_EQ(textOf(target), "3&1,03&2={},Wz");
}

}  // namespace
}  // namespace test
