// The same bad requests sent through every front end that is built: `vorna
// align`, the window (its fields filled and Run pressed), the Python module
// and `vorna-mpi align` under mpirun. The library checks the request, so each
// front end refuses it with the same message, naming the option in its own
// words; a value a front end cannot even take as input (a sign typed into
// the window's budget, "nan" on a command line) is refused there, by the
// front end's own reading, before any request exists.
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/timed_request.hpp"
#include "common/tempdir.hpp"
#include "ui/form_fixture.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

enum class front_end { cli, window, python, mpi };

const char* name_of(front_end f) {
  switch (f) {
    case front_end::cli: return "vorna";
    case front_end::window: return "window";
    case front_end::python: return "python";
    case front_end::mpi: return "vorna-mpi";
  }
  return "";
}

// How each front end names the options a message talks about.
std::string in_words_of(front_end f, std::string text) {
  static const std::map<front_end, std::map<std::string, std::string>> words{
      {front_end::cli, {{"{seconds}", "--seconds"}, {"{moves}", "--moves"}, {"{kind}", "--similarity-format"},
                        {"{polish}", "--polish"}}},
      {front_end::mpi, {{"{seconds}", "--seconds"}, {"{moves}", "--moves"}, {"{kind}", "--similarity-format"},
                        {"{polish}", "--polish"}}},
      {front_end::window, {{"{seconds}", "\"Time Budget (seconds)\""}}},
      {front_end::python, {{"{seconds}", "seconds"}, {"{moves}", "moves"}, {"{kind}", "similarity_format"},
                           {"{polish}", "polish"}}},
  };
  for (const auto& [key, word] : words.at(f))
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), word);
  return text;
}

struct row {
  const char* what;
  std::string cli;  // options of `vorna align` and `vorna-mpi align` beyond the files; empty: not expressible
  std::vector<std::pair<const char*, const char*>> window;  // field texts ("budget", "alpha", "threads")
  bool window_expressible;
  std::string python;  // keyword arguments of vorna.align; empty: not expressible
  std::string message;  // the library's, with the options in {}
  std::map<front_end, std::string> own;  // refused by the front end's reading of its input instead
  bool missing_network = false;
};

class RequestRefusals : public testing::FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    if (IsSkipped()) return;
    net1 = dir.write("n1.el", "a b\nb c\nc d\nd a\n");
    net2 = dir.write("n2.el", "a b\nb c\nc d\nd a\na e\n");
    sim = dir.write("sim.txt", "a a 1\nb b 1\n");
    out = dir.file("out");
    std::filesystem::create_directory(out);
    missing = dir.file("missing.el");
  }

  std::string network1(const row& r) const { return r.missing_network ? missing : net1; }

  // The message a front end gave, without its tool's prefix; nullopt when it ran.
  std::optional<std::string> refusal(front_end f, const row& r) {
    switch (f) {
      case front_end::cli:
      case front_end::mpi: {
        const bool mpi = f == front_end::mpi;
        const std::string args = "align --network1 " + network1(r) + " --network2 " + net2 + " -o " + out +
                                 " -n r -t 1 --similarity " + sim + " " + r.cli;
        std::string cmd;
#ifdef VORNA_MPI_PATH
        if (mpi)
          cmd = "env OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 "
                "OMPI_MCA_btl_vader_single_copy_mechanism=none " VORNA_MPIEXEC " -n 1 " VORNA_MPI_PATH " " + args;
#endif
        if (!mpi) cmd = std::string(VORNA_CLI_PATH) + " " + args;
        const auto res = run(cmd);
        if (res.first == 0) return std::nullopt;
        const std::string prefix = std::string(mpi ? "vorna-mpi" : "vorna") + ": ";
        const std::string& err = res.second;
        const std::size_t at = err.find(prefix);
        if (at == std::string::npos) return err;
        return err.substr(at + prefix.size(), err.find('\n', at) - at - prefix.size());
      }
      case front_end::python: {
        const std::string script = dir.write(
            "call.py", "import sys, vorna\n"
                       "try:\n"
                       "    vorna.align(" + py_string(network1(r)) + ", " + py_string(net2) + ", **{**dict(threads=1, similarity=" +
                           py_string(sim) + "), **dict(" + r.python + ")})\n"
                       "except Exception as e:\n"
                       "    sys.stderr.write(str(e))\n"
                       "    sys.exit(1)\n");
#ifdef VORNA_PYTHON
        const auto res = run("env PYTHONPATH=" VORNA_PYTHON_DIR " " VORNA_PYTHON " " + script);
        if (res.first == 0) return std::nullopt;
        return res.second;
#else
        return std::string(script);  // not reached: the front end is skipped
#endif
      }
      case front_end::window: {
        set_field(ui->load_graph1_disp, network1(r));
        set_field(ui->load_graph2_disp, net2);
        set_field(ui->output_dir_disp, out);
        set_field(ui->output_prefix_disp, "r");
        set_field(ui->n_threads_disp, "1");
        set_field(ui->node_m_disp, sim);
        for (const char* field : {"budget", "alpha"}) set_field(field_of(field), field == std::string("alpha") ? "0.5" : "");
        for (const auto& [field, text] : r.window) set_field(field_of(field), text);
        messages.clear();
        ui->run_sim_btn->do_callback();
        ui->main_loop_pass();
        if (ui->run_in_progress()) {
          ui->stop_run_and_join();
          return std::nullopt;
        }
        if (messages.size() != 1) return std::string("messages: ") + std::to_string(messages.size());
        return messages[0];
      }
    }
    return std::nullopt;
  }

  Fl_Input* field_of(const std::string& name) const {
    if (name == "budget") return ui->time_budget_disp;
    if (name == "alpha") return ui->alpha_disp;
    return ui->n_threads_disp;
  }

  static void set_field(Fl_Input* field, const std::string& text) {
    field->value(text.c_str());
    field->do_callback();
  }

  static std::string py_string(const std::string& s) { return "'" + s + "'"; }

  // (exit status, standard error) of a shell command.
  std::pair<int, std::string> run(const std::string& cmd) const {
    const std::string err = dir.file(".err");
    const int raw = std::system(("timeout -s KILL 120 " + cmd + " >/dev/null 2>" + err + " </dev/null").c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, testing::read_file(err)};
  }

  TempDir dir;
  std::string net1, net2, sim, out, missing;
};

TEST_F(RequestRefusals, EveryFrontEndRefusesABadRequestWithTheLibrarysMessage) {
  const std::string kinds = "must be one of auto, csv, matrix, blast, tsv, not \"sparse\"";
  const row rows[] = {
      {"zero seconds", "--seconds 0", {{"budget", "0"}}, true, "seconds=0",
       "{seconds} must be a finite number of seconds greater than 0, got 0", {}},
      {"negative seconds", "--seconds -2", {{"budget", "-2"}}, true, "seconds=-2",
       "{seconds} must be a finite number of seconds greater than 0, got -2",
       {{front_end::window, kTimeBudgetMessage}}},
      {"non-finite seconds", "--seconds nan", {{"budget", "nan"}}, true, "seconds=float('inf')",
       "{seconds} must be a finite number of seconds greater than 0, got inf",
       {{front_end::cli, "--seconds: must be a plain decimal number, got nan"},
        {front_end::mpi, "--seconds: must be a plain decimal number, got nan"},
        {front_end::window, kTimeBudgetMessage}}},
      {"zero moves", "--moves 0", {}, false, "moves=0", "{moves} must be a positive integer, got 0", {}},
      {"alpha out of range", "--seconds 1 --alpha 1.5", {{"budget", "1"}, {"alpha", "1.5"}}, true,
       "seconds=1, alpha=1.5", "\"Edge-Node Weight\" needs to be between 0 and 1 inclusive", {}},
      {"no threads", "--seconds 1 -t 0", {{"budget", "1"}, {"threads", "0"}}, true, "seconds=1, threads=0",
       "\"Number of Threads\" must be a positive integer", {}},
      {"bad similarity kind", "--seconds 1 --similarity-format sparse", {}, false,
       "seconds=1, similarity_format='sparse'", "{kind} " + kinds, {}},
      {"a generational option with a budget", "--seconds 1 --polish 1", {}, false, "seconds=1, polish=1",
       "{polish} cannot be combined with {seconds} or {moves}", {}},
      {"missing network", "--seconds 1", {{"budget", "1"}}, true, "seconds=1",
       "\"Network 1\". No such file: " + missing,
       // Python reads the networks itself, before it asks for a run.
       {{front_end::python, "Couldn't open network file: " + missing + " (No such file or directory)"}}, true},
  };
  std::vector<front_end> ends{front_end::cli, front_end::window};
#ifdef VORNA_PYTHON
  ends.push_back(front_end::python);
#endif
#ifdef VORNA_MPI_PATH
  ends.push_back(front_end::mpi);
#endif
  for (const row& r : rows) {
    for (front_end f : ends) {
      if ((f == front_end::window && !r.window_expressible) || (f == front_end::python && r.python.empty()))
        continue;
      SCOPED_TRACE(std::string(r.what) + " through " + name_of(f));
      const auto own = r.own.find(f);
      const std::string expected = own != r.own.end() ? own->second : in_words_of(f, r.message);
      EXPECT_EQ(refusal(f, r), std::optional<std::string>(expected));
      EXPECT_TRUE(std::filesystem::is_empty(out));
    }
  }
}

}  // namespace
}  // namespace vorna
