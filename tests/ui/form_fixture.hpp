// A form under test with its dialogs replaced: messages and chooser calls are
// recorded, chooser answers are scripted. Shown on demand for real events.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/status.hpp"
#include "ui/vorna_ui.hpp"
#include "ui/ui_support.hpp"

namespace vorna::testing {

struct chooser_call {
  std::string kind;  // "file" or "dir"
  std::string title, pattern, fname;
  int relative = -1;
};

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VORNA_REQUIRE_DISPLAY();
    static const bool locked = (Fl::lock(), true);  // as the program does, for Fl::awake
    (void)locked;
    vn_status_clear(true);
    ui = std::make_unique<VornaUI>();
    ui->hooks.message = [this](const char* text) { messages.emplace_back(text); };
    ui->hooks.file_chooser = [this](const char* title, const char* pattern, const char* fname,
                                    int relative) -> const char* {
      calls.push_back({"file", title, pattern, fname, relative});
      return next_answer();
    };
    ui->hooks.dir_chooser = [this](const char* title, const char* fname, int relative) -> const char* {
      calls.push_back({"dir", title, "", fname, relative});
      return next_answer();
    };
  }

  void TearDown() override {
    ui.reset();
    for (int i = 0; i < 5; ++i) Fl::wait(0.0);
    vn_status_clear(true);
  }

  // Shows the window at the top left corner and waits until it is mapped.
  unsigned long show() {
    ui->window->position(0, 0);
    ui->window->show();
    pump_until([&] { return ui->window->shown() && ui->window->visible(); }, 5.0);
    for (int i = 0; i < 20; ++i) Fl::wait(0.01);
    XSync(fl_display, False);
    return fl_xid(ui->window);
  }

  // A real click in the middle of a widget (or at an offset inside it).
  void click(Fl_Widget* w, int dx = -1, int dy = -1) {
    int x = w->x() + (dx < 0 ? w->w() / 2 : dx), y = w->y() + (dy < 0 ? w->h() / 2 : dy);
    xdotool({"mousemove", "--window", std::to_string(fl_xid(ui->window)), std::to_string(x), std::to_string(y),
             "click", "1"});
  }

  void type_text(const std::string& text) { xdotool({"type", "--delay", "2", "--", text}); }

  // Waits for the effect of real events; false when it never came.
  bool settle(const std::function<bool()>& done) { return pump_until(done, 3.0); }

  const char* next_answer() {
    if (answers.empty()) return nullptr;
    answer_store = answers.front();
    answers.pop_front();
    return answer_store ? answer_store->c_str() : nullptr;
  }

  std::unique_ptr<VornaUI> ui;
  std::vector<std::string> messages;
  std::vector<chooser_call> calls;
  std::deque<std::optional<std::string>> answers;  // nullopt = cancel
  std::optional<std::string> answer_store;
};

}  // namespace vorna::testing
