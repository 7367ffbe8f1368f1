/*
 * Keeps a bounded history in two structures that age together: a ring of fixed-size entries, and a
 * byte stream cut into chunks. An entry refers to its data by stream position, which only ever
 * grows, so the ring can be moved and chunks released without touching the entries that remain.
 */
#include "sim/command_log.h"

#include <algorithm>
#include <cstring>

namespace velmira::sim {

void CommandLog::Add(const CommandRecord& record, std::span<const uint8_t> dataOut)
{
    if (limit_ == 0)
        return;
    // Dropping comes before growing: past this point count_ is below limit_, so Grow() always gets
    // a capacity larger than the present one.
    if (count_ == limit_)
        DropOldest();
    if (count_ == capacity_)
        Grow();
    Entry& e = At(count_);
    // Cut to one chunk at most, which Store() needs to place the data in one piece.
    const uint32_t dataSize = static_cast<uint32_t>(std::min<std::size_t>(dataOut.size(), kChunkBytes));
    e = Entry{record.sequence, Store(dataOut.first(dataSize)), record.length, record.stationMs, record.deviceUs,
              dataSize, record.cdb, record.direction, record.ok};
    ++count_;
}

void CommandLog::Grow()
{
    // One allocation for the usual limit; a larger limit doubles it as the log fills.
    const std::size_t capacity = std::min(limit_, capacity_ == 0 ? kFirstRingEntries : 2 * capacity_);
    auto bigger = std::make_unique_for_overwrite<Entry[]>(capacity);
    for (std::size_t i = 0; i < count_; ++i)
        bigger[i] = At(i);
    ring_ = std::move(bigger);
    capacity_ = capacity;
    // The entries were copied oldest first, so the new ring starts at 0.
    head_ = 0;
}

void CommandLog::DropOldest()
{
    head_ = (head_ + 1) % capacity_;
    --count_;
    // Chunks that end before the oldest record's data hold nothing any more.
    const uint64_t oldest = count_ != 0 ? At(0).dataAt : end_;
    // With firstChunk_ at 0, the first chunk goes once the oldest position reaches 1,048,576.
    while (!chunks_.empty() && (firstChunk_ + 1) * kChunkBytes <= oldest) {
        chunkStore_.Give(chunks_.front());
        chunks_.pop_front();
        ++firstChunk_;
    }
}

uint64_t CommandLog::Store(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return end_;
    // A record's data never straddles two chunks.
    if (end_ % kChunkBytes + bytes.size() > kChunkBytes)
        end_ += kChunkBytes - end_ % kChunkBytes;
    // With no chunks held, numbering restarts at the chunk that contains end_.
    if (chunks_.empty())
        firstChunk_ = end_ / kChunkBytes;
    // For example, 4,096 bytes at position 1,048,000 do not fit in chunk 0; end_ moves to
    // 1,048,576 and chunk 1 is taken here.
    while (end_ / kChunkBytes >= firstChunk_ + chunks_.size())
        chunks_.push_back(chunkStore_.Take());
    const uint64_t at = end_;
    std::memcpy(chunks_[at / kChunkBytes - firstChunk_] + at % kChunkBytes, bytes.data(), bytes.size());
    end_ += bytes.size();
    return at;
}

std::vector<CommandRecord> CommandLog::Records() const
{
    std::vector<CommandRecord> records;
    records.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) {
        const Entry& e = At(i);
        CommandRecord& r = records.emplace_back();
        r.sequence = e.sequence;
        r.cdb = e.cdb;
        r.direction = e.direction;
        r.length = e.length;
        r.ok = e.ok;
        r.stationMs = e.stationMs;
        r.deviceUs = e.deviceUs;
        if (e.dataSize != 0) {
            const uint8_t* bytes = chunks_[e.dataAt / kChunkBytes - firstChunk_] + e.dataAt % kChunkBytes;
            r.dataOut.assign(bytes, bytes + e.dataSize);
        }
    }
    return records;
}

// The ring's memory and end_ are kept; Store() sets firstChunk_ anew with the next data.
void CommandLog::Clear()
{
    head_ = count_ = 0;
    for (uint8_t* chunk : chunks_)
        chunkStore_.Give(chunk);
    chunks_.clear();
}

void CommandLog::SetLimit(std::size_t limit)
{
    // Raising the limit allocates nothing until Add() fills the ring.
    limit_ = limit;
    while (count_ > limit_)
        DropOldest();
}

} // namespace velmira::sim
