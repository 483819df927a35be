#include "server/core/request_timeline.h"

#include <atomic>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brenmo::srv {
namespace {

constexpr uint64_t kMagic = 0x314c4e4d54425242; // "BRBTMNL1"
constexpr uint64_t kCapacity = 1 << 18;         // records kept; older ones are overwritten

struct Header {
    uint64_t magic;
    uint64_t capacity;
    std::atomic<uint64_t> next; // records written so far
};

// A slot is complete when its sequence number says which record it holds, so a reader never
// takes a half-written one.
struct Slot {
    std::atomic<uint64_t> sequence; // record index + 1, written last
    int64_t nanoseconds;
    uint32_t point;
    uint32_t reserved;
};

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the file is shared between processes");

struct Mapping {
    Header* header;
    Slot* slots;
};

constexpr std::size_t kFileSize = sizeof(Header) + kCapacity * sizeof(Slot);

std::atomic<Mapping*> g_mapping{nullptr};

Mapping* ActiveMapping()
{
    // The variable is looked at once, by the first stamp.
    static const bool fromEnvironment = [] {
        if (g_mapping.load(std::memory_order_acquire))
            return true;
        if (const char* file = std::getenv("BRENMO_TIMELINE"); file && *file)
            OpenRequestTimeline(file);
        return true;
    }();
    (void)fromEnvironment;
    return g_mapping.load(std::memory_order_acquire);
}

} // namespace

const char* TimelinePointName(TTimelinePoint point)
{
    switch (point) {
    case TTimelinePoint::CallReceived: return "bus call received";
    case TTimelinePoint::TaskQueued: return "task queued";
    case TTimelinePoint::MasterPicked: return "master worker picked it";
    case TTimelinePoint::TransportQueued: return "frame queued to the transport";
    case TTimelinePoint::TransportPicked: return "transport worker picked it";
    case TTimelinePoint::SendStarted: return "first byte sent (after settle)";
    case TTimelinePoint::Sent: return "request drained";
    case TTimelinePoint::BytesReceived: return "answer bytes received";
    case TTimelinePoint::GapDetected: return "gap detected";
    case TTimelinePoint::AnswerHandedBack: return "answer handed back";
    case TTimelinePoint::AnswerDecoded: return "answer decoded";
    case TTimelinePoint::SignalBuilt: return "signal message built";
    case TTimelinePoint::SignalSent: return "signal sent";
    case TTimelinePoint::Count: break;
    }
    return "?";
}

int64_t TimelineNow()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

void StampTimeline(TTimelinePoint point)
{
    Mapping* m = ActiveMapping();
    if (!m)
        return;
    const uint64_t index = m->header->next.fetch_add(1, std::memory_order_relaxed);
    Slot& slot = m->slots[index % kCapacity];
    slot.nanoseconds = TimelineNow();
    slot.point = static_cast<uint32_t>(point);
    slot.sequence.store(index + 1, std::memory_order_release);
}

bool OpenRequestTimeline(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    void* memory = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(kFileSize)) == 0)
        memory = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (memory == MAP_FAILED)
        return false;
    auto* header = static_cast<Header*>(memory);
    header->magic = kMagic;
    header->capacity = kCapacity;
    // The mapping stays for the life of the process: stamps may be under way in any thread.
    g_mapping.store(new Mapping{header, reinterpret_cast<Slot*>(header + 1)}, std::memory_order_release);
    return true;
}

std::vector<TTimelineRecord> ReadRequestTimeline(const std::filesystem::path& file)
{
    std::vector<TTimelineRecord> records;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return records;
    struct stat st {};
    void* memory = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) >= kFileSize)
        memory = ::mmap(nullptr, kFileSize, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (memory == MAP_FAILED)
        return records;
    const auto* header = static_cast<const Header*>(memory);
    const auto* slots = reinterpret_cast<const Slot*>(header + 1);
    if (header->magic == kMagic && header->capacity == kCapacity) {
        const uint64_t end = header->next.load(std::memory_order_acquire);
        const uint64_t begin = end > kCapacity ? end - kCapacity : 0;
        for (uint64_t i = begin; i < end; ++i) {
            const Slot& slot = slots[i % kCapacity];
            if (slot.sequence.load(std::memory_order_acquire) != i + 1)
                continue;
            if (slot.point < static_cast<uint32_t>(TTimelinePoint::Count))
                records.push_back({slot.nanoseconds, static_cast<TTimelinePoint>(slot.point)});
        }
    }
    ::munmap(memory, kFileSize);
    return records;
}

} // namespace brenmo::srv
