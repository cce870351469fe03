// The generated types, against bytes written by hand.
#include <gtest/gtest.h>

#include "keplibhelper/idl.h"
#include "support/octets.h"

namespace {

using test::decoded;
using test::encoded;
using test::octets;
using Batch = KEP_KEPs_Batch;

// The ids differ in more than their names: some carry the morwick.example prefix, while those
// under KEP/KEPi and KEP/KEPs do not, and the version is part of the string. A peer matches an id
// as text, so a changed prefix or version makes the type a different one to it.
TEST(Types, RepositoryIdsHaveTheirPrefixAndVersion) {
    const std::pair<const char*, const char*> ids[] = {
        {KEP__tc_property->id(), "IDL:morwick.example/KEP/property:1.0"},
        {KEP_kep_abuse::_OB_id, "IDL:morwick.example/KEP/kep_abuse:3.2"},
        {KEP_KEPEvent::_OB_id, "IDL:morwick.example/KEP/KEPEvent:3.2"},
        {KEP_KEPa_KEPServiceAdmin::_OB_id, "IDL:morwick.example/KEP/KEPa/KEPServiceAdmin:3.0"},
        {KEP_KEPa_KEPListener::_tc_Event_TYPE->id(), "IDL:morwick.example/KEP/KEPa/KEPListener/Event_TYPE:1.0"},
        {ImplServ_VEMAFactoryEx::_OB_id, "IDL:morwick.example/ImplServ/VEMAFactoryEx:3.1"},
        {KEP_KEPi__tc__ObjectID_Ex->id(), "IDL:KEP/KEPi/_ObjectID_Ex:1.0"},
        {KEP_KEPi_InfoStore::_tc_BatchError->id(), "IDL:KEP/KEPi/InfoStore/BatchError:1.0"},
        {KEP_KEPi_InfoStoreEx4::_OB_id, "IDL:KEP/KEPi/InfoStoreEx4:4.0"},
        {KEP_KEPs_LogonEx3::_OB_id, "IDL:KEP/KEPs/LogonEx3:3.0"},
        {KEP_KEPs_SessionBatchEx::_OB_id, "IDL:KEP/KEPs/SessionBatchEx:1.0"},
        {PingerEx::_OB_id, "IDL:PingerEx:3.0"},
    };
    for (const auto& [ours, wanted] : ids) EXPECT_STREQ(ours, wanted);
}

// Counted by hand: 4 octets of padded byte order, 4 of kind 21 (an alias), 4 of length, then an
// encapsulation of 44. That holds its own byte order (4), the id's length (4), 20 characters with
// a terminator and three octets of padding (24), the name (8) and the kind of the aliased unsigned
// long (4).
TEST(Types, TheTypeCodeOfUidIsFiftySixOctets) {
    OBMemoryOutput out;
    out.putByteOrder();
    OBMarshal(KEP_KEPi__tc_UID, out);
    EXPECT_EQ(out.octets(), octets("01000000 15000000 2c000000 01000000 15000000 'IDL:KEP/KEPi/UID:1.0' 00 000000"
                                   "04000000 'UID' 00 05000000"));
    EXPECT_EQ(out.octets().size(), 56U);
}

TEST(Types, MembersTravelInTheirOrder) {
    // The wide string counts octets, not characters: 4 for the byte order mark and one code unit,
    // with no terminator. The 16-bit 3 is followed by two octets of padding so that the next
    // 32-bit value is aligned. Narrow strings count their terminator, and the last one has no
    // padding because nothing follows it.
    EXPECT_EQ(encoded(KEP_KEPi_info_wire_ob3{1, 2, u"n", 3, 4, 5, "a", "b", "c"}),
              octets("01000000 02000000 04000000 fffe6e00 0300 0000 04000000 05000000"
                     "02000000 'a' 000000 02000000 'b' 000000 02000000 'c' 00"));
    const auto info = decoded<Batch::AdmRightInfoOutStruct>(octets("02 00 0000 09000000"));
    EXPECT_EQ(std::tuple(info.AggregateParentObject, info.AggregateParentGroup, info.Reason), std::tuple(2, 0, 9U));
}

TEST(Types, DefaultsAreZeroAndEmptyWhateverWasInTheMemory) {
    alignas(KEP_KEPi_info_wire_ob3) unsigned char memory[sizeof(KEP_KEPi_info_wire_ob3)];
    // Fresh memory is often zero by chance, so the pattern makes a member without an initializer
    // visible. The new expression below has no parentheses for the same reason: with them, the
    // language might zero the object first.
    std::ranges::fill(memory, 0xAA);
    EXPECT_EQ(encoded(*new (memory) KEP_KEPi_info_wire_ob3),
              octets("00000000 00000000 00000000 00000000 00000000 00000000"
                     "01000000 00000000 01000000 00000000 01000000 00"));
    // The id has 37 characters and a terminator, hence 0x26, and ends at offset 42, where the
    // 16-bit member needs no padding.
    EXPECT_EQ(encoded(KEP_kep_abuse()),
              octets("26000000 'IDL:morwick.example/KEP/kep_abuse:3.2' 00 0000 00000000 00000000 00000000"));
}

TEST(Union, BranchesOfOneTypeAreToldApartByTheirTag) {
    Batch::BatchInChunk chunk;
    chunk.LoadCacheDWord({7, u"", u""});
    EXPECT_EQ(encoded(chunk), octets("01000000 07000000 00000000 00000000"));
    const auto copy = decoded<Batch::BatchInChunk>(encoded(chunk));
    EXPECT_EQ(copy.LoadCacheDWord().RightID, 7U);
    EXPECT_THROW(copy.LoadCacheBool(), CORBA_BAD_PARAM);
}

TEST(Union, ATagWithoutABranchIsKeptAndAnUnsetOneIsRefused) {
    KEP_message_union entry;
    entry.msgString(u"text");
    // The argument points into the string that the union holds, so the setter has to copy the text
    // before it releases the old one.
    entry.msgString(entry.msgString() + 1);
    EXPECT_EQ(std::u16string_view(entry.msgString()), u"ext");

    // Tag 7 selects no branch, so it stands for the whole value and is written back alone. A
    // default-constructed union has no tag at all, which is an error when it is encoded.
    entry = decoded<KEP_message_union>(octets("07000000"));
    EXPECT_EQ(entry._d(), 7U);
    EXPECT_EQ(encoded(entry), octets("07000000"));

    entry = KEP_message_union();
    EXPECT_THROW(encoded(entry), CORBA_BAD_PARAM);
}

TEST(AnyOperators, ASequenceCarriesItsAnonymousTypeAndIsFoundBehindAnAlias) {
    CORBA_Any any;
    any <<= KEP_SeqProperty{{u"name", {}, -1}};
    EXPECT_TRUE(any.type()->equal(KEP__tc_SeqProperty->_OB_description().content));
    EXPECT_STREQ(any.type()->_OB_description().content->name(), "property_TYPE");

    // A type code followed by its value is the layout of an any, so this builds one whose type is
    // the alias, which the insertion operator above does not produce.
    OBMemoryOutput aliased;
    OB::marshalAll(aliased, KEP__tc_SeqProperty, KEP_SeqProperty{{u"name", {}, -1}});
    any = decoded<CORBA_Any>(aliased.octets());
    const KEP_SeqProperty* properties = nullptr;
    ASSERT_TRUE(any >>= properties);
    EXPECT_EQ((*properties)[0].flag, -1);
}

TEST(AnyOperators, TypesOfOneShapeAreNotMistakenForEachOther) {
    CORBA_Any any;
    // Both structures are built alike, so only a comparison of their types, not of their layouts,
    // can refuse the extraction.
    any <<= Batch::PrincipalsInStruct{u"a", u"b"};
    const Batch::ProgIdsWithCustomRightsInStruct* twin = nullptr;
    EXPECT_FALSE(any >>= twin);

    any <<= static_cast<KEP_severity>(9);
    KEP_abort_reason reason{};
    KEP_severity severity{};
    EXPECT_FALSE(any >>= reason);
    EXPECT_TRUE(decoded<CORBA_Any>(encoded(any)) >>= severity);
    EXPECT_EQ(severity, 9U);

    // A nil reference still has the type of its interface: it is extracted as a Logon, even after
    // a round trip, but not as a Session.
    any <<= KEP_KEPs_Logon::_nil();
    KEP_KEPs_Session* session = nullptr;
    KEP_KEPs_Logon* logon = nullptr;
    EXPECT_FALSE(any >>= session);
    EXPECT_TRUE(decoded<CORBA_Any>(encoded(any)) >>= logon);
}

TEST(AnyOperators, AnExceptionTravelsWithItsId) {
    CORBA_Any any;
    any <<= ImplServ_VEMAFactory::connection_failure(3, KEP_sev_error, u"why");
    const test::Octets whole = encoded(any);
    const test::Octets value = octets(
        "40000000 'IDL:morwick.example/ImplServ/VEMAFactory/connection_failure:1.0' 00 0300 0000 03000000"
        "08000000 fffe 7700 6800 7900");
    // The type code comes first in the encoded any, so only the tail is compared with the value.
    EXPECT_EQ(test::Octets(whole.end() - static_cast<std::ptrdiff_t>(value.size()), whole.end()), value);

    any = decoded<CORBA_Any>(whole);
    const ImplServ_VEMAFactory::connection_failure* failure = nullptr;
    ASSERT_TRUE(any >>= failure);
    EXPECT_EQ(failure->reason.view(), u"why");
}

}  // namespace
