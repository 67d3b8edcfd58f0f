// The messages between the islands of a `vorna-mpi` run, one island per MPI
// rank: the inputs from rank 0 to all, the migrants along the ring (rank r
// sends to r + 1, the last to 0), failure notices, and at the end every
// island's best to rank 0 and the run's exit status back.
//
// Only the thread that created the link talks to MPI. Every wait polls with
// short sleeps instead of blocking in MPI, so a rank that waits leaves its
// core to the busy ones (ranks may outnumber cores) and still notices a
// failure elsewhere. Messages between two ranks arrive in the order they were
// sent, which the ring relies on: the end marker follows the last migrant.
#pragma once

#include <mpi.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "align/permutation.hpp"
#include "core/types.hpp"
#include "search/search_types.hpp"

namespace vorna {

// The seed of island `rank`: the run's seed itself for rank 0 (so that one
// island repeats the single-process run), a mix of both otherwise.
std::uint32_t island_seed(std::uint32_t seed, int rank);

// What rank 0 sends everyone before the search.
struct island_setup {
  bool ok = false;                  // false: rank 0 failed (and said why); the run ends
  std::uint32_t seed = 0;           // the run's seed
  std::vector<std::string> files;   // the contents of the input files, in the front end's order
  std::vector<bool> present;        // files[i] was given
};

// One island's outcome, as gathered on rank 0.
struct island_result {
  bool ok = false;  // false: the island failed
  float score = 0.0f;
  vn_int thread = 0;
  std::int64_t moves_per_thread = 0;
  std::int64_t migrations = 0;
  std::int64_t maps_taken = 0;  // migrants received and handed to the search
  double held_share = 0.0;   // share of the search's wall time its threads waited at the meeting points' messages
  double mpi_share = 0.0;    // ... and that the rank spent in MPI calls
  std::vector<vn_int> perm;  // the best map, degree |V2|
};

class island_link {
 public:
  // Initialises MPI; `stop` is the run's stop flag, which the link also sets
  // when another rank reports a failure.
  island_link(int& argc, char**& argv, std::atomic<bool>* stop);
  ~island_link();  // finalises MPI
  island_link(const island_link&) = delete;
  island_link& operator=(const island_link&) = delete;

  int rank() const { return rank_; }
  int size() const { return size_; }
  // Ranks on this machine.
  int local_size() const { return local_size_; }
  // Ranks on this machine whose affinity masks overlap this rank's (itself
  // included): the ranks this one shares its processors with.
  int sharing_ranks() const { return sharing_; }

  // ---- before the search ----
  // Rank 0: sends the setup to all (ok == false: only the failure).
  void send_setup(const island_setup& s);
  // The other ranks: waits for it.
  island_setup receive_setup();
  bool setup_done() const { return setup_done_; }
  // The setup went out (or came in) and was not a failure: the ranks search
  // and meet again at the end.
  bool setup_ok() const { return setup_ok_; }

  // ---- during the search ----
  // Completes sends, collects migrants, notices failure notices and sets
  // the stop flag for them. Cheap; call it often.
  void poll();
  // One meeting point: sends the island's best maps to the next rank and
  // returns the maps to take in. Deterministic (`exact`): the maps the
  // previous rank sent at the meeting point before this one, waited for
  // (so the run repeats exactly); otherwise whatever arrived last, without
  // waiting. Empty when there is nothing (yet), or the previous rank ended.
  std::vector<permutation> migrate(const search_migration& m, bool exact);
  std::int64_t maps_sent() const { return maps_sent_; }
  std::int64_t maps_received() const { return maps_received_; }

  // ---- interruption ----
  // The run's interruption flag (raised by SIGINT or SIGTERM on this rank).
  // Once it is up, poll tells every other rank, once; a rank told so raises
  // its own interruption and stop flags, so a signal to any one rank ends the
  // search on every island (batch systems signal single ranks).
  void watch_interrupt(std::atomic<bool>* flag) { interrupt_ = flag; }
  // This rank or another one was interrupted.
  bool interrupted() const { return interrupt_ && interrupt_->load(); }

  // ---- failure ----
  // Tells every other rank that this one failed (once); they stop.
  void announce_failure();
  // This rank or another one failed.
  bool failed() const { return failed_ || peer_failed_; }

  // ---- the end ----
  // Ends the ring and sends `own` to rank 0; returns once every message
  // owed to this rank has arrived. Rank 0 gets every island's result in
  // rank order (its own first), the others nothing.
  std::vector<island_result> finish(island_result own);
  bool finished() const { return finished_; }
  // Rank 0: the exit status of the run, to everyone. The others wait for it.
  void send_status(int status);
  int receive_status();

  // Seconds spent inside MPI calls by this rank so far.
  double mpi_seconds() const { return mpi_seconds_; }

 private:
  struct pending {
    MPI_Request request = MPI_REQUEST_NULL;
    std::vector<char> data;
  };
  struct migrant_batch {
    std::int64_t point = 0;
    std::vector<permutation> maps;
  };

  void isend(MPI_Comm comm, int to, int tag, std::vector<char> data);
  void wait_request(MPI_Request& r);
  template <class Done>
  void wait_until(Done done);
  void broadcast_bytes(std::vector<char>& data);

  int rank_ = 0, size_ = 1, local_size_ = 1, sharing_ = 1;
  int next_ = 0, prev_ = 0;
  MPI_Comm ring_ = MPI_COMM_NULL, control_ = MPI_COMM_NULL;
  std::atomic<bool>* stop_ = nullptr;
  std::atomic<bool>* interrupt_ = nullptr;
  bool interrupt_announced_ = false;
  // Notices of one tag (a failure, an interruption) to every other rank, and
  // those that arrived here: true when any did (the stop flag is then up).
  void notify_all(int tag);
  bool take_notices(int tag);
  std::deque<std::unique_ptr<pending>> sends_;
  std::vector<MPI_Request> notices_;       // failure notices, never waited for
  std::vector<std::vector<char>> leftover_;  // buffers of sends still open at the end
  std::deque<migrant_batch> inbox_;
  bool ring_ended_ = false;  // the previous rank's end marker arrived
  bool setup_done_ = false, setup_ok_ = false, failed_ = false, peer_failed_ = false, announced_ = false, finished_ = false;
  std::int64_t maps_sent_ = 0, maps_received_ = 0;
  double mpi_seconds_ = 0.0;
};

}  // namespace vorna
