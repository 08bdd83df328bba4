/*
 * Gives each thread one simdjson parser and one buffer, reused from line to line to save
 * allocations. Each iterate() overwrites both, so a document and its views last only until the
 * next call on the same thread.
 */
#include "JsonLine.h"

#include <cstring>
#include <vector>

namespace orlo::jsonline {

namespace {

struct ThreadState {
    od::parser parser;
    std::vector<char> buffer;
};

ThreadState& state()
{
    thread_local ThreadState threadState;
    return threadState;
}

} // namespace

od::parser& threadParser()
{
    return state().parser;
}

simdjson::error_code iterate(QByteArrayView line, od::document& document)
{
    ThreadState& s = state();
    const size_t length = size_t(line.size());
    const size_t capacity = length + simdjson::SIMDJSON_PADDING;
    if (s.buffer.size() < capacity)
        s.buffer.resize(capacity);
    if (length > 0)
        std::memcpy(s.buffer.data(), line.data(), length);
    // simdjson may read past the text, and the buffer may still hold the tail of a longer earlier
    // line.
    std::memset(s.buffer.data() + length, 0, simdjson::SIMDJSON_PADDING);
    return s.parser.iterate(s.buffer.data(), length, capacity).get(document);
}

} // namespace orlo::jsonline
