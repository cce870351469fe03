/*
 * Builds the random objects that the bag benchmarks work on, each in bag, JSON and protobuf form
 * with equal content. One Maker fills the samples in turn: it draws keys and types, writes every
 * value to the three forms side by side, then encodes them and decodes the bag and the JSON again
 * for the read and copy benchmarks. The set is made at the first call of samples() and shared from
 * then on.
 */
#include "bag/samples.h"

#include <google/protobuf/struct.pb.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <random>

namespace bench {
namespace {

using namespace Keplibhelper400;
using namespace TNLib400;
using google::protobuf::Struct;
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

/// A letter for each property: long, boolean, double, text or nested object.
constexpr std::string_view kOuterShape = "llllllllllllllllbbbbbbddddttttttttttttnn";
// Has no 'n', which ends the recursion in fillObject after one level.
constexpr std::string_view kNestedShape = "llllbbdttt";
constexpr std::size_t kSampleCount = 256;
constexpr std::int32_t kHighestId = 700;

/// Writes the same random content into a bag, a JSON text and a Struct.
class Maker {
public:
    // Gathers the ids up to 700 that have a name not starting with '#'. Objects draw their
    // properties from these.
    Maker() {
        for (std::int32_t id = 1; id <= kHighestId; ++id) {
            SWCharStringCI name;
            if (CWireObject::LookupProperty(id, name) && name[0] != u'#') {
                m_keys.push_back({id, name, SAsciiStringFromWide(name)});
            }
        }
    }

    void fill(Sample& sample) {
        CWireObject bag;
        rapidjson::StringBuffer buffer;
        JsonWriter json(buffer);
        Struct message;
        fillObject(kOuterShape, bag, json, message, sample);
        sample.text = bag.MakeURLA();
        sample.json = buffer.GetString();
        sample.message = message.SerializeAsString();
        // Decoded from the finished text, not copied from the bag that was filled. Opening needs
        // the keys that fillObject has noted in `sample.nested`.
        sample.bag.Set(sample.text);
        openNested(sample.bag, sample);
        sample.document.Parse(sample.json.c_str());
        // The keys were noted in rising id order; shuffling keeps the read benchmarks from walking
        // the bag in sequence.
        std::shuffle(sample.longs.begin(), sample.longs.end(), m_random);
    }

private:
    void fillObject(std::string_view shape, CWireObject& bag, JsonWriter& json, Struct& message, Sample& sample) {
        std::vector<Key> keys;
        // Draws distinct keys and keeps their order, so ids rise within an object.
        std::sample(m_keys.begin(), m_keys.end(), std::back_inserter(keys), shape.size(), m_random);
        std::string types(shape);
        // Shuffled apart from the keys, so any key can get any of the types while the number of
        // each type stays fixed.
        std::shuffle(types.begin(), types.end(), m_random);
        json.StartObject();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            json.Key(keys[i].name.c_str());
            google::protobuf::Value& field = (*message.mutable_fields())[keys[i].name];
            if (types[i] == 'n') {
                // The nested bag, JSON object and Struct are filled in place, and the parent's
                // JSON object stays open meanwhile.
                fillObject(kNestedShape, bag.SetPropBag(keys[i].id), json, *field.mutable_struct_value(), sample);
                sample.nested.push_back(keys[i]);
            } else {
                fillValue(types[i], keys[i].id, bag, json, field);
            }
            // Longs inside nested objects are left out, because the read benchmarks look keys up
            // in the outer object.
            if (types[i] == 'l' && shape == kOuterShape) sample.longs.push_back(keys[i]);
        }
        json.EndObject();
    }

    void fillValue(char type, std::int32_t id, CWireObject& bag, JsonWriter& json, google::protobuf::Value& field) {
        // One draw decides the value in all forms: 7 gives the long 7, the boolean true, the
        // double 1.0 or a text of 8 + 7 = 15 characters.
        const auto number = static_cast<std::int32_t>(m_random() % 1'000'000);
        if (type == 'l') {
            bag.SetPropLong(id, number);
            json.Int(number);
            field.set_number_value(number);
        } else if (type == 'b') {
            bag.SetPropBoolean(id, number % 2);
            json.Bool(number % 2);
            field.set_bool_value(number % 2);
        } else if (type == 'd') {
            bag.SetPropDouble(id, number / 7.0);
            json.Double(number / 7.0);
            field.set_number_value(number / 7.0);
        } else {
            const std::string text = randomText(8 + number % 33);
            bag.SetPropString(id, SWCharStringFromAscii(text));
            json.String(text.c_str());
            field.set_string_value(text);
        }
    }

    std::string randomText(std::size_t length) {
        // No quotes, backslashes or control characters, so JSON needs no escapes for these texts.
        constexpr std::string_view kCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ._-";
        std::string text(length, ' ');
        for (char& character : text) character = kCharacters[m_random() % kCharacters.size()];
        return text;
    }

    // Starts from its default seed, so every run draws the same numbers.
    std::mt19937 m_random;
    std::vector<Key> m_keys;
};

}  // namespace

const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = [] {
        std::vector<Sample> made(kSampleCount);
        // One Maker serves the whole set, so its random sequence goes on from sample to sample.
        for (Maker maker; Sample & sample : made) maker.fill(sample);
        return made;
    }();
    return all;
}

void openNested(const CWireObject& bag, const Sample& sample) {
    // The returned bag is ignored; asking for it is what opens it.
    for (const Key& key : sample.nested) bag.GetPropBag(key.id);
}

}  // namespace bench
