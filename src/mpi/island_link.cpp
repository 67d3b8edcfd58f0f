// The messages between islands; see island_link.hpp.
#include "mpi/island_link.hpp"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/util.hpp"

namespace vorna {

namespace {

// Tags on the ring communicator.
constexpr int kMigrantTag = 1;
// The last message a rank puts on the ring; after it poll stops probing the previous rank.
constexpr int kRingEndTag = 2;
// Tags on the control communicator.
constexpr int kFailureTag = 10;
constexpr int kResultTag = 11;
constexpr int kStatusTag = 12;
constexpr int kInterruptTag = 13;

// Broadcasts go in pieces below MPI's int count limit.
constexpr std::size_t kChunk = std::size_t{1} << 26;

// A flat message: fixed-size values and vectors appended as bytes, read back
// in the same order. Both ends run the same build, so no byte-order work.
class writer {
 public:
  // Copies the raw bytes of v, so T must be trivially copyable and hold no pointers, and the
  // reader must get the same type at the same place.
  template <class T>
  void put(const T& v) {
    const auto* p = reinterpret_cast<const char*>(&v);
    data_.insert(data_.end(), p, p + sizeof(T));
  }
  // Writes the element count as 64 bits and then the elements, so get_ints knows how many to take;
  // an empty vector is the count 0 alone.
  void put_ints(const std::vector<vn_int>& v) {
    put(static_cast<std::int64_t>(v.size()));
    const auto* p = reinterpret_cast<const char*>(v.data());
    data_.insert(data_.end(), p, p + v.size() * sizeof(vn_int));
  }
  std::vector<char> take() { return std::move(data_); }

 private:
  std::vector<char> data_;
};

class reader {
 public:
  // Keeps a reference, not a copy: the buffer must outlive the reader.
  explicit reader(const std::vector<char>& d) : d_(d) {}
  template <class T>
  T get() {
    T v{};
    need(sizeof(T));
    // Fields are packed without padding, so at_ may not be aligned for T; memcpy is valid at any
    // offset.
    std::memcpy(&v, d_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  std::vector<vn_int> get_ints() {
    const auto n = get<std::int64_t>();
    // A negative count would turn into a huge size in the casts below.
    if (n < 0) throw std::runtime_error("island message: negative length");
    need(static_cast<std::size_t>(n) * sizeof(vn_int));
    std::vector<vn_int> v(static_cast<std::size_t>(n));
    std::memcpy(v.data(), d_.data() + at_, v.size() * sizeof(vn_int));
    at_ += v.size() * sizeof(vn_int);
    return v;
  }

 private:
  void need(std::size_t n) const {
    // at_ never passes the end of the data, so this subtraction cannot wrap, whereas at_ + n could
    // for a large n.
    if (d_.size() - at_ < n) throw std::runtime_error("island message: truncated");
  }
  const std::vector<char>& d_;
  std::size_t at_ = 0;
};

// The steady clock does not jump when the system time is set, so differences between two calls are
// true durations.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Adds the duration of one MPI call to a counter.
class mpi_timer {
 public:
  explicit mpi_timer(double& total) : total_(total), t0_(now_seconds()) {}
  // Adding in the destructor also counts a call whose check throws.
  ~mpi_timer() { total_ += now_seconds() - t0_; }
  mpi_timer(const mpi_timer&) = delete;
  mpi_timer& operator=(const mpi_timer&) = delete;

 private:
  double& total_;
  double t0_;
};

void check(int code, const char* what) {
  if (code != MPI_SUCCESS) throw std::runtime_error(format_string("MPI: %s failed (code %d)", what, code));
}

}  // namespace

// Rank 0 keeps the seed unchanged. For other ranks the seed fills the high 32 bits and a multiple
// of the rank is mixed in; the multiply and shift steps then spread both over the whole word
// before the low 32 bits are taken. The result depends only on seed and rank, so a run can be
// repeated.
std::uint32_t island_seed(std::uint32_t seed, int rank) {
  if (rank == 0) return seed;
  std::uint64_t z = (static_cast<std::uint64_t>(seed) << 32) ^ (static_cast<std::uint64_t>(rank) * 0xD1B54A32D192ED03ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::uint32_t>(z ^ (z >> 31));
}

island_link::island_link(int& argc, char**& argv, std::atomic<bool>* stop) : stop_(stop) {
  int provided = 0;
  // Funneled means that only the thread that initialised MPI may call it, so the members that
  // reach MPI, poll among them, belong on that thread.
  check(MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided), "MPI_Init_thread");
  // Errors come back as codes (and become exceptions) instead of aborting
  // the job from inside the library.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  // Duplicates inherit the error handler, so it has to be set before this. Two communicators keep
  // the traffic apart: poll probes the ring for any tag and would otherwise pick up control
  // messages.
  MPI_Comm_dup(MPI_COMM_WORLD, &ring_);
  MPI_Comm_dup(MPI_COMM_WORLD, &control_);
  MPI_Comm local = MPI_COMM_NULL;
  if (MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &local) == MPI_SUCCESS) {
    MPI_Comm_size(local, &local_size_);
    // Ranks bound to cores of their own share nothing; unbound ranks (or
    // ranks under one narrower mask) share the processors of that mask.
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof(mine), &mine) == 0) {
      std::vector<cpu_set_t> all(static_cast<std::size_t>(local_size_));
      if (MPI_Allgather(&mine, sizeof(mine), MPI_BYTE, all.data(), sizeof(mine), MPI_BYTE, local) == MPI_SUCCESS) {
        sharing_ = 0;
        // Counts the ranks of this node whose processor mask overlaps ours, ourselves included.
        // Four ranks bound to a core each get 1; four unbound ranks with the same mask get 4.
        for (cpu_set_t& other : all) {
          cpu_set_t both;
          CPU_AND(&both, &mine, &other);
          if (CPU_COUNT(&both) > 0) ++sharing_;
        }
        sharing_ = std::max(1, sharing_);
      }
    }
    MPI_Comm_free(&local);
  }
  next_ = (rank_ + 1) % size_;
  // Adding size_ first keeps the value from going negative: with 4 ranks, rank 0 has next 1 and
  // previous 3. With one rank both are the rank itself, which is why ring traffic is guarded by
  // size_.
  prev_ = (rank_ + size_ - 1) % size_;
}

island_link::~island_link() {
  // Open requests remain only after a failure on this rank; they are left to
  // complete on their own (their buffers outlive MPI).
  for (auto& s : sends_)
    if (s->request != MPI_REQUEST_NULL) MPI_Request_free(&s->request);
  for (MPI_Request& r : notices_)
    if (r != MPI_REQUEST_NULL) MPI_Request_free(&r);
  // Freeing a request does not end its send, so MPI may still read the buffer. Moving the vector
  // hands over its storage at the same address.
  for (auto& s : sends_) leftover_.push_back(std::move(s->data));
  MPI_Comm_free(&ring_);
  MPI_Comm_free(&control_);
  MPI_Finalize();
}

// Starts a send and returns at once. The message lives in a heap object owned by sends_, so its
// buffer and request stay in place while the list grows or shrinks, until poll sees the send
// complete.
void island_link::isend(MPI_Comm comm, int to, int tag, std::vector<char> data) {
  auto s = std::make_unique<pending>();
  s->data = std::move(data);
  {
    mpi_timer t(mpi_seconds_);
    check(MPI_Isend(s->data.data(), static_cast<int>(s->data.size()), MPI_BYTE, to, tag, comm, &s->request),
          "MPI_Isend");
  }
  sends_.push_back(std::move(s));
}

// Waits for done without blocking inside MPI, so migrants and notices are still taken in and open
// sends still finish. The second test spares a sleep when poll itself brought the condition about.
// Sleeps double from 20 microseconds up to 2000. done runs repeatedly and may do work of its own,
// as in finish.
template <class Done>
void island_link::wait_until(Done done) {
  int sleep_us = 20;
  while (!done()) {
    poll();
    if (done()) break;
    std::this_thread::sleep_for(std::chrono::microseconds(sleep_us));
    sleep_us = std::min(sleep_us * 2, 2000);
  }
}

void island_link::wait_request(MPI_Request& r) {
  wait_until([&] {
    int flag = 0;
    mpi_timer t(mpi_seconds_);
    check(MPI_Test(&r, &flag, MPI_STATUS_IGNORE), "MPI_Test");
    return flag != 0;
  });
}

// Collective with rank 0 as the source: every rank must call it with a vector of the same size,
// since the size sets the number of broadcasts. 150 MiB goes as pieces of 64, 64 and 22 MiB; an
// empty vector makes no call at all.
void island_link::broadcast_bytes(std::vector<char>& data) {
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, data.size() - at);
    MPI_Request r = MPI_REQUEST_NULL;
    {
      mpi_timer t(mpi_seconds_);
      check(MPI_Ibcast(data.data() + at, static_cast<int>(n), MPI_BYTE, 0, control_, &r), "MPI_Ibcast");
    }
    wait_request(r);
  }
}

// Runs on rank 0 while the other ranks run receive_setup; both must make the same broadcasts in
// the same order. The header's length goes first so that receivers can size their buffer. Two
// files, one of 10 bytes and one not given, make the header {1, seed, 2, 10, -1}, announced as 5.
// A failed setup still sends the header, so nobody is left waiting.
void island_link::send_setup(const island_setup& s) {
  // Header: status, seed, then a length per file (-1: not given).
  std::vector<std::int64_t> header{s.ok ? 1 : 0, s.seed, static_cast<std::int64_t>(s.files.size())};
  for (std::size_t i = 0; i < s.files.size(); ++i)
    header.push_back(i < s.present.size() && s.present[i] ? static_cast<std::int64_t>(s.files[i].size()) : -1);
  std::int64_t count = static_cast<std::int64_t>(header.size());
  std::vector<char> head(sizeof(count));
  std::memcpy(head.data(), &count, sizeof(count));
  broadcast_bytes(head);
  std::vector<char> body(header.size() * sizeof(std::int64_t));
  std::memcpy(body.data(), header.data(), body.size());
  broadcast_bytes(body);
  if (s.ok)
    for (std::size_t i = 0; i < s.files.size(); ++i) {
      // Neither an absent nor an empty file has bytes to send; the receiver skips both by the same
      // lengths.
      if (header[3 + i] <= 0) continue;
      std::vector<char> bytes(s.files[i].begin(), s.files[i].end());
      broadcast_bytes(bytes);
    }
  setup_done_ = true;
  setup_ok_ = s.ok;
}

island_setup island_link::receive_setup() {
  std::vector<char> head(sizeof(std::int64_t));
  broadcast_bytes(head);
  std::int64_t count = 0;
  std::memcpy(&count, head.data(), sizeof(count));
  if (count < 3) throw std::runtime_error("island setup: bad header");
  std::vector<char> body(static_cast<std::size_t>(count) * sizeof(std::int64_t));
  broadcast_bytes(body);
  std::vector<std::int64_t> header(static_cast<std::size_t>(count));
  std::memcpy(header.data(), body.data(), body.size());
  island_setup s;
  s.ok = header[0] == 1;
  s.seed = static_cast<std::uint32_t>(header[1]);
  setup_done_ = true;
  setup_ok_ = s.ok;
  // After a failed setup the sender broadcasts no file contents, so waiting for them would hang.
  if (!s.ok) return s;
  const auto n_files = static_cast<std::size_t>(header[2]);
  if (header.size() != 3 + n_files) throw std::runtime_error("island setup: bad header");
  for (std::size_t i = 0; i < n_files; ++i) {
    const std::int64_t len = header[3 + i];
    // An empty file (0) and one not given (-1) both yield an empty string; only this flag tells
    // them apart.
    s.present.push_back(len >= 0);
    std::vector<char> bytes(static_cast<std::size_t>(std::max<std::int64_t>(0, len)));
    if (len > 0) broadcast_bytes(bytes);
    s.files.emplace_back(bytes.begin(), bytes.end());
  }
  return s;
}

// Makes all pending progress without waiting: retires finished sends, takes notices, and moves
// arrived migrants to inbox_. It must be called regularly, as nothing else empties sends_ or reads
// the ring.
void island_link::poll() {
  mpi_timer t(mpi_seconds_);
  // Sends complete in any order; keep the open ones.
  for (auto it = sends_.begin(); it != sends_.end();) {
    int flag = 0;
    check(MPI_Test(&(*it)->request, &flag, MPI_STATUS_IGNORE), "MPI_Test");
    // Erasing frees the message buffer, which is allowed only once MPI reports the send complete.
    it = flag ? sends_.erase(it) : it + 1;
  }
  if (take_notices(kFailureTag)) peer_failed_ = true;
  if (interrupt_) {
    if (take_notices(kInterruptTag)) {
      interrupt_announced_ = true;  // the sender told everyone
      interrupt_->store(true);
    }
    // An interrupt raised on this rank is passed on once. One learned from a peer has already set
    // interrupt_announced_ above, so ranks do not echo it back and forth.
    if (interrupt_->load() && !interrupt_announced_) {
      interrupt_announced_ = true;
      notify_all(kInterruptTag);
    }
  }
  while (size_ > 1 && !ring_ended_) {
    int flag = 0;
    MPI_Status st;
    // Probing first gives the tag and the length, so the receive can use a buffer of the exact
    // size.
    check(MPI_Iprobe(prev_, MPI_ANY_TAG, ring_, &flag, &st), "MPI_Iprobe");
    if (!flag) break;
    int bytes = 0;
    MPI_Get_count(&st, MPI_BYTE, &bytes);
    std::vector<char> data(static_cast<std::size_t>(bytes));
    check(MPI_Recv(data.data(), bytes, MPI_BYTE, prev_, st.MPI_TAG, ring_, MPI_STATUS_IGNORE), "MPI_Recv");
    if (st.MPI_TAG == kRingEndTag) {
      ring_ended_ = true;
      break;
    }
    reader in(data);
    migrant_batch b;
    // Mirrors the order in which migrate writes: point, number of maps, then each map's elements.
    // The degree is not sent but follows from the element count.
    b.point = in.get<std::int64_t>();
    const auto n = in.get<std::int64_t>();
    for (std::int64_t k = 0; k < n; ++k) {
      permutation p;
      p.elements = in.get_ints();
      p.degree = to_vn_int(p.elements.size());
      b.maps.push_back(std::move(p));
    }
    inbox_.push_back(std::move(b));
  }
}

// Sends this rank's best maps to the next rank and returns those taken from the previous one,
// possibly none. The send comes before any wait, so the ranks of the ring cannot all be waiting
// for each other's first message.
std::vector<permutation> island_link::migrate(const search_migration& m, bool exact) {
  if (size_ < 2) return {};
  writer out;
  out.put(static_cast<std::int64_t>(m.point));
  out.put(static_cast<std::int64_t>(m.best.size()));
  for (const permutation& p : m.best) out.put_ints(p.elements);
  isend(ring_, next_, kMigrantTag, out.take());
  maps_sent_ += static_cast<std::int64_t>(m.best.size());

  auto stopping = [&] { return failed() || (stop_ && stop_->load()); };
  std::vector<permutation> in;
  if (exact) {
    // With one meeting point of lag the previous rank is rarely behind, and
    // every rank's migrants depend only on the seed and the budget.
    const std::int64_t want = m.point - 1;
    if (want < 1) return {};
    // A batch from a later point also ends the wait, because batches arrive in the order sent and
    // the wanted one can no longer follow. So do the ring's end and a stop, after which the result
    // may be empty.
    wait_until([&] {
      return ring_ended_ || stopping() ||
             std::any_of(inbox_.begin(), inbox_.end(), [&](const migrant_batch& b) { return b.point >= want; });
    });
    while (!inbox_.empty() && inbox_.front().point < want) inbox_.pop_front();
    if (!inbox_.empty() && inbox_.front().point == want) {
      in = std::move(inbox_.front().maps);
      inbox_.pop_front();
    }
  } else {
    // Without exact nothing is waited for: the newest batch that has arrived is used and older
    // ones are discarded, so the result depends on timing.
    poll();
    if (!inbox_.empty()) {
      in = std::move(inbox_.back().maps);
      inbox_.clear();
    }
  }
  maps_received_ += static_cast<std::int64_t>(in.size());
  return in;
}

// Receives every waiting notice with this tag, so duplicates from several ranks count as one, and
// raises the stop flag if there was any.
bool island_link::take_notices(int tag) {
  bool any = false;
  for (;;) {
    int flag = 0;
    MPI_Status st;
    check(MPI_Iprobe(MPI_ANY_SOURCE, tag, control_, &flag, &st), "MPI_Iprobe");
    if (!flag) break;
    char dummy = 0;
    check(MPI_Recv(&dummy, 1, MPI_BYTE, st.MPI_SOURCE, tag, control_, MPI_STATUS_IGNORE), "MPI_Recv");
    any = true;
  }
  if (any && stop_) stop_->store(true);
  return any;
}

void island_link::notify_all(int tag) {
  // A notice may reach a rank that has already ended, and then is never
  // received: the notices are not waited for (they fit the eager protocol,
  // and what is left is freed at the end).
  static const char byte = 0;
  for (int r = 0; r < size_; ++r) {
    if (r == rank_) continue;
    MPI_Request req = MPI_REQUEST_NULL;
    mpi_timer t(mpi_seconds_);
    check(MPI_Isend(&byte, 1, MPI_BYTE, r, tag, control_, &req), "MPI_Isend");
    // Kept apart from sends_, whose emptiness finish waits for; a notice to a rank that has ended
    // could hold that wait up forever.
    notices_.push_back(req);
  }
}

void island_link::announce_failure() {
  failed_ = true;
  if (announced_) return;
  announced_ = true;
  notify_all(kFailureTag);
}

// Every rank calls this once, after its last migrate. Rank 0 returns the results indexed by rank;
// the others send theirs and return an empty vector.
std::vector<island_result> island_link::finish(island_result own) {
  if (finished_) throw std::logic_error("island_link::finish called twice");
  finished_ = true;
  if (!own.ok) announce_failure();
  // Messages from one sender on one communicator are matched in order, so this marker arrives
  // behind all migrants. It is sent after a failure too, because the next rank waits for it below.
  if (size_ > 1) isend(ring_, next_, kRingEndTag, std::vector<char>(1, 0));
  std::vector<island_result> all;
  if (rank_ != 0) {
    writer out;
    // The order and types of these fields must match the reads on rank 0 further down.
    out.put(static_cast<std::int32_t>(own.ok ? 1 : 0));
    out.put(own.score);
    out.put(own.thread);
    out.put(own.moves_per_thread);
    out.put(own.migrations);
    out.put(own.maps_taken);
    out.put(own.held_share);
    out.put(own.mpi_share);
    out.put_ints(own.perm);
    isend(control_, 0, kResultTag, out.take());
  } else {
    all.resize(static_cast<std::size_t>(size_));
    all[0] = std::move(own);
    std::vector<bool> have(static_cast<std::size_t>(size_), false);
    int missing = size_ - 1;
    wait_until([&] {
      while (missing > 0) {
        int flag = 0;
        MPI_Status st;
        {
          mpi_timer t(mpi_seconds_);
          check(MPI_Iprobe(MPI_ANY_SOURCE, kResultTag, control_, &flag, &st), "MPI_Iprobe");
        }
        if (!flag) break;
        int bytes = 0;
        MPI_Get_count(&st, MPI_BYTE, &bytes);
        std::vector<char> data(static_cast<std::size_t>(bytes));
        {
          mpi_timer t(mpi_seconds_);
          check(MPI_Recv(data.data(), bytes, MPI_BYTE, st.MPI_SOURCE, kResultTag, control_, MPI_STATUS_IGNORE),
                "MPI_Recv");
        }
        const auto from = static_cast<std::size_t>(st.MPI_SOURCE);
        // Only the first result of a rank counts; a second must not lower missing again.
        if (have[from]) continue;
        reader in(data);
        island_result& r = all[from];
        r.ok = in.get<std::int32_t>() == 1;
        r.score = in.get<float>();
        r.thread = in.get<vn_int>();
        r.moves_per_thread = in.get<std::int64_t>();
        r.migrations = in.get<std::int64_t>();
        r.maps_taken = in.get<std::int64_t>();
        r.held_share = in.get<double>();
        r.mpi_share = in.get<double>();
        r.perm = in.get_ints();
        if (!r.ok) peer_failed_ = true;
        have[from] = true;
        --missing;
      }
      return missing == 0;
    });
  }
  // Drain the ring up to the previous rank's end marker, and let every send
  // of this rank be received.
  wait_until([&] { return (size_ < 2 || ring_ended_) && sends_.empty(); });
  inbox_.clear();
  return all;
}

// For rank 0, paired with one receive_status call on each other rank; returns once its sends are
// complete.
void island_link::send_status(int status) {
  for (int r = 1; r < size_; ++r) {
    writer out;
    out.put(static_cast<std::int32_t>(status));
    isend(control_, r, kStatusTag, out.take());
  }
  wait_until([&] { return sends_.empty(); });
}

int island_link::receive_status() {
  std::int32_t status = 1;
  MPI_Request r = MPI_REQUEST_NULL;
  {
    mpi_timer t(mpi_seconds_);
    check(MPI_Irecv(&status, sizeof(status), MPI_BYTE, 0, kStatusTag, control_, &r), "MPI_Irecv");
  }
  wait_request(r);
  wait_until([&] { return sends_.empty(); });
  return status;
}

}  // namespace vorna
