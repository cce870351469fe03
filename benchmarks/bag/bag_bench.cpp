// Bags against RapidJSON's DOM and protobuf's Struct. Each time includes freeing what was made.
#include <google/protobuf/struct.pb.h>
#include <malloc.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <memory>

#include "bag/samples.h"
#include "keplibhelper/propwireob.h"
#include "keplibhelper/wireob_holder.h"
#include "support/bars.h"

namespace {

using namespace Keplibhelper400;
using bench::Key;
using bench::Sample;
using benchmark::DoNotOptimize;
using google::protobuf::Struct;

/// Registers a benchmark in which each iteration takes the next sample.
void overSamples(const char* name, auto work) {
    benchmark::RegisterBenchmark(name, [work](benchmark::State& state) {
        const std::vector<Sample>& samples = bench::samples();
        // The index outlives the iteration and wraps after the last sample, so a long run goes
        // through the whole set again and again.
        for (std::size_t next = 0; [[maybe_unused]] auto _ : state) {
            work(samples[next]);
            if (++next == samples.size()) next = 0;
        }
    });
}

// One iteration reads every recorded long of one sample, so the time is for that whole group of
// reads and compares only with other benchmarks made here.
void overLongs(const char* name, auto read) {
    overSamples(name, [read](const Sample& sample) {
        for (const Key& key : sample.longs) DoNotOptimize(read(sample, key));
    });
}

std::int32_t readLong(const CWireObject& bag, PropKey key) {
    std::int32_t value = 0;
    bag.GetPropLong(key, value);
    return value;
}

// Asks for the nested bags as well, so that their decoding is part of the time, as it is for a
// parser that reads the whole text at once.
std::unique_ptr<CWireObject> decodeAndOpen(const Sample& sample) {
    auto bag = std::make_unique<CWireObject>(sample.text);
    bench::openNested(*bag, sample);
    return bag;
}

std::unique_ptr<Struct> parseStruct(const Sample& sample) {
    auto message = std::make_unique<Struct>();
    message->ParseFromString(sample.message);
    return message;
}

// Measures heap use by keeping one decoded object per sample alive at the same time, and reports
// the average bytes for each.
void heapHeld(const char* name, auto decode) {
    benchmark::RegisterBenchmark(name, [decode](benchmark::State& state) {
        // Fetched before the loop, since the first call builds the samples and would otherwise
        // disturb the figures.
        const std::vector<Sample>& samples = bench::samples();
        for ([[maybe_unused]] auto _ : state) {
            std::vector<decltype(decode(samples[0]))> held;
            // Room for the pointers is taken before the first heap reading, so the vector's own
            // storage isn't counted.
            held.reserve(samples.size());
            const std::size_t before = mallinfo2().uordblks;
            for (const Sample& sample : samples) held.push_back(decode(sample));
            state.counters["heap_bytes"] = static_cast<double>((mallinfo2().uordblks - before) / samples.size());
        }
    });
}

// Decodes one bag of 100,000 longs whose ids come in rising or falling order. The text is built
// before the loop, so only decoding and freeing are timed.
void decodeManyIds(benchmark::State& state, bool descending) {
    constexpr std::int32_t kCount = 100'000;
    TNLib400::SAsciiString text = "3";
    for (std::int32_t i = 1; i <= kCount; ++i)
        LongHolder(i).EncodeAndAppendToString(text, descending ? kCount + 1 - i : i);
    for ([[maybe_unused]] auto _ : state) {
        // The count shows that no id was dropped or merged with another.
        if (CWireObject(text).GetCount() != kCount) state.SkipWithError("properties were lost");
    }
}

using Tracked = CPropWireObject::Ptr;

// Returns a counted pointer to the nested bag under `id`.
Tracked opened(const Tracked& parent, std::int32_t id) {
    Tracked child;
    parent->GetPropertyBag(id, child);
    return child;
}

/// Fills `bag` with `count` nested bags, each with a nested bag of its own, and opens them all.
void openNestedBags(const Tracked& bag, std::int32_t count) {
    // The encoded children are appended to this start, and the whole text is set in one step
    // below.
    TNLib400::SAsciiString text = "3";
    for (std::int32_t id = 1; id <= count; ++id) {
        WireObjectHolder child(TNLib400::SAsciiString("3&1=1,03&2=text,0P&3={3&1=1,03&2=2,03&3=x,0P},2z"));
        child.setFlag(CWireObject::flagOf(CWireObject::ePropBag));
        child.EncodeAndAppendToString(text, id);
    }
    bag->Set(text);
    // The returned pointers are dropped at once; the calls are made for their effect on `bag`.
    for (std::int32_t id = 1; id <= count; ++id) opened(bag, id);
}

/// 1,000 nested bags, all opened. Returns the grandchild under the middle one.
Tracked wideTree(const Tracked& top) {
    constexpr std::int32_t kChildren = 1000;
    openNestedBags(top, kChildren);
    // Opens child 500 of 1,000, then the bag under id 3 inside it.
    Tracked grandchild = opened(opened(top, kChildren / 2), 3);
    // Comes after the opening, so a later delta holds just the change that a benchmark makes.
    top->CleanupDirtyProperties();
    return grandchild;
}

/// A long, and a child with 10,000 opened nested bags.
Tracked wideChild() {
    const Tracked top = new CPropWireObject;
    top->AddProperty(1, 0, 0);
    top->AddPropertyBag(2);
    // The wide part hangs under id 2, apart from the long under id 1 that cleanup.wide changes.
    openNestedBags(opened(top, 2), 10'000);
    top->CleanupDirtyProperties();
    return top;
}

/// A tracked top-level bag of 10,000 longs, with no news for the peer.
Tracked wideLongs() {
    const Tracked top = new CPropWireObject;
    for (std::int32_t id = 1; id <= 10'000; ++id) top->AddProperty(id, id, 0);
    top->CleanupDirtyProperties();
    return top;
}

/// 127 bags, each in the one before, and each with a long. Returns the last.
Tracked chain(const Tracked& top) {
    Tracked bag = top;
    // The loop adds 126 bags below `top`. Bag number n holds the long n under id 2 and the next
    // bag under id 1, and the last gets its long after the loop.
    for (int depth = 1; depth < 127; ++depth) {
        bag->AddProperty(2, depth, 0);
        bag->AddPropertyBag(1);
        bag = opened(bag, 1);
    }
    bag->AddProperty(2, 127, 0);
    // Cleans from the top, not from the last bag, so the whole chain starts without pending
    // changes.
    top->CleanupDirtyProperties();
    return bag;
}

/// The delta after `change` in the bag that `build` returns.
void deltaAfter(const char* name, Tracked (*build)(const Tracked&), void (*change)(CPropWireObject&)) {
    benchmark::RegisterBenchmark(name, [build, change](benchmark::State& state) {
        const Tracked top = new CPropWireObject;
        // The change is made once, before timing. No cleanup follows, so it is still pending
        // whenever the loop builds the delta.
        change(*build(top));
        for ([[maybe_unused]] auto _ : state) DoNotOptimize(top->MakeURLADelta());
    });
}

void registerDeltas() {
    // The lambdas capture nothing, which lets them convert to the function pointers that
    // deltaAfter takes. The second call runs only if the removal succeeded, and puts a new long
    // under the same id.
    const auto removeAndAdd = [](CPropWireObject& bag) { bag.RemoveProperty(2) && bag.AddProperty(2, 3, 0); };
    const auto set = [](CPropWireObject& bag) { bag.SetProperty(2, 3); };
    deltaAfter("delta.wide.removal", wideTree, removeAndAdd);
    deltaAfter("delta.wide.set", wideTree, set);
    // The full text of the same tree, as the measure for the wide delta.
    benchmark::RegisterBenchmark("text.wide", [](benchmark::State& state) {
        const Tracked top = new CPropWireObject;
        wideTree(top);
        for ([[maybe_unused]] auto _ : state) DoNotOptimize(top->MakeURLA());
    });
    // Here the long is removed and not put back, at the far end of 127 bags.
    deltaAfter("delta.deep.removal", chain, [](CPropWireObject& bag) { bag.RemoveProperty(2); });
    deltaAfter("delta.deep.set", chain, set);

    // Times the cleanup alone. The change and the delta have to come first in each iteration, to
    // give the cleanup something to do, but stay outside the clock.
    benchmark::RegisterBenchmark("cleanup.wide", [](benchmark::State& state) {
        const Tracked top = wideChild();
        for (std::int32_t value = 1; [[maybe_unused]] auto _ : state) {
            // The stored long starts at 0 and the values count up from 1, so each write differs
            // from the one before.
            top->SetProperty(1, value++);
            DoNotOptimize(top->MakeURLADelta());
            const auto start = std::chrono::steady_clock::now();
            top->CleanupDirtyProperties();
            const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
            state.SetIterationTime(taken.count());
        }
    })->UseManualTime();
    // Writes out the same tree in full, for comparison with cleaning up after one changed long.
    benchmark::RegisterBenchmark("text.wide.child", [](benchmark::State& state) {
        const Tracked top = wideChild();
        for ([[maybe_unused]] auto _ : state) DoNotOptimize(top->MakeURLA());
    });

    benchmark::RegisterBenchmark("apply.wide", [](benchmark::State& state) {
        const Tracked top = wideLongs();
        CWireObject delta;
        for (std::int32_t value = 1; [[maybe_unused]] auto _ : state) {
            // Changes one long in the middle of 10,000. The value rises with each iteration, so
            // the delta never repeats what the bag already holds.
            delta.SetPropLong(5'000, value++, CWireObject::flagOf(CWireObject::ePropDirty));
            CWireObject::ApplyDelta(*top, delta);
        }
    });
    // The full text of the bag that apply.wide changes, so the cost of one change can be set
    // against the cost of the whole.
    benchmark::RegisterBenchmark("text.wide.longs", [](benchmark::State& state) {
        const Tracked top = wideLongs();
        for ([[maybe_unused]] auto _ : state) DoNotOptimize(top->MakeURLA());
    });
}

void registerAll() {
    overSamples("decode.unopened",
                [](const Sample& sample) { DoNotOptimize(std::make_unique<CWireObject>(sample.text)); });
    overSamples("decode.opened", [](const Sample& sample) { DoNotOptimize(decodeAndOpen(sample)); });
    overSamples("decode.protobuf", [](const Sample& sample) { DoNotOptimize(parseStruct(sample)); });
    overSamples("decode.json", [](const Sample& sample) {
        rapidjson::Document document;
        // Asking for the member count makes the result of the parse count as used, so the compiler
        // can't drop the work.
        DoNotOptimize(document.Parse(sample.json.c_str()).MemberCount());
    });

    // Encodes bags that were decoded and opened beforehand, so no decoding is timed.
    overSamples("encode.bag", [](const Sample& sample) { DoNotOptimize(sample.bag.MakeURLA()); });
    overSamples("encode.json", [](const Sample& sample) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer writer(buffer);
        sample.document.Accept(writer);
        DoNotOptimize(buffer.GetString());
    });

    // Copies the opened bag. The JSON copy below likewise allocates from its own document, so
    // neither shares storage with the sample.
    overSamples("copy.bag", [](const Sample& sample) { DoNotOptimize(std::make_unique<CWireObject>(sample.bag)); });
    overSamples("copy.json", [](const Sample& sample) {
        rapidjson::Document copy;
        DoNotOptimize(copy.CopyFrom(sample.document, copy.GetAllocator()).MemberCount());
    });

    // The three reads visit the same keys in the same shuffled order and differ in how they find
    // the property: by id, by wide name or by JSON member name.
    overLongs("read.id", [](const Sample& sample, const Key& key) { return readLong(sample.bag, key.id); });
    overLongs("read.name",
              [](const Sample& sample, const Key& key) { return readLong(sample.bag, key.wideName.c_str()); });
    overLongs("read.json",
              [](const Sample& sample, const Key& key) { return sample.document[key.name.c_str()].GetInt(); });

    // Both results are unique pointers, so the object itself lies on the heap and is counted along
    // with its contents.
    heapHeld("heap.bag", decodeAndOpen);
    heapHeld("heap.protobuf", parseStruct);

    benchmark::RegisterBenchmark("many.ascending", decodeManyIds, false);
    benchmark::RegisterBenchmark("many.descending", decodeManyIds, true);
    registerDeltas();
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    // Each row refers to two benchmarks by the names registered above, so a renamed benchmark has
    // to be renamed here too. "heap_bytes" is the counter that heapHeld sets.
    return bench::runBars(argc, argv,
                          {
                              {"bag.decode.unopened", "decode.unopened", "decode.json", 0.90},
                              {"bag.decode.opened.json", "decode.opened", "decode.json", 1.40},
                              {"bag.decode.opened.protobuf", "decode.opened", "decode.protobuf", 0.40},
                              {"bag.encode", "encode.bag", "encode.json", 0.80},
                              {"bag.copy", "copy.bag", "copy.json", 0.80},
                              {"bag.read.id", "read.id", "read.json", 0.50},
                              {"bag.read.name", "read.name", "read.json", 1.60},
                              {"bag.heap", "heap.bag", "heap.protobuf", 0.80, "heap_bytes"},
                              {"bag.decode.descending", "many.descending", "many.ascending", 2.0},
                              {"bag.delta.wide", "delta.wide.removal", "text.wide", 0.50},
                              {"bag.delta.deep", "delta.deep.removal", "delta.deep.set", 4.0},
                              {"bag.cleanup.wide", "cleanup.wide", "text.wide.child", 0.02},
                              {"bag.apply.wide", "apply.wide", "text.wide.longs", 0.02},
                          });
}
