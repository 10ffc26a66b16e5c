#pragma once

// The window's dialogs answered from a script. A test announces every box, question and file
// dialog it expects; one it did not announce fails the test and is answered the way a person who
// cancels would (no, no file), so no test ever waits for a person.
#include "gui/support/seams.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace tarvelo::test {

class ScriptedSeams : public gui::Seams {
  public:
    struct Box {
        QString title;
        QString message;
    };

    ScriptedSeams() = default;
    ScriptedSeams(const ScriptedSeams&) = delete;
    ScriptedSeams& operator=(const ScriptedSeams&) = delete;
    // What was announced and never shown is a failure too: the window skipped a dialog.
    ~ScriptedSeams() override {
        EXPECT_EQ(errors_expected_, 0) << "angekündigte Fehlermeldungen nicht gezeigt";
        EXPECT_EQ(infos_expected_, 0) << "angekündigte Hinweise nicht gezeigt";
        EXPECT_TRUE(answers_.empty()) << "angekündigte Fragen nicht gestellt";
        EXPECT_TRUE(files_.empty()) << "angekündigte Dateidialoge nicht geöffnet";
    }

    // The next `count` error boxes are expected.
    void expect_errors(int count = 1) { errors_expected_ += count; }
    // The next `count` information boxes are expected.
    void expect_infos(int count = 1) { infos_expected_ += count; }
    // The next question is expected and answered.
    void answer_next(bool yes) { answers_.push_back(yes); }
    // The next file dialog is expected and answered with `name` (empty: the person cancelled).
    void choose_file(QString name) { files_.push_back(std::move(name)); }
    // Drops what was announced and not yet shown.
    void forget_expectations() {
        errors_expected_ = infos_expected_ = 0;
        answers_.clear();
        files_.clear();
    }

    std::vector<Box> errors;
    std::vector<Box> infos;
    std::vector<Box> questions;
    std::vector<QString> file_dialogs;  // their titles
    std::vector<QString> opened_urls;
    // The window's clock; the real one when not set.
    std::optional<std::chrono::system_clock::time_point> clock;

    void show_error(QWidget*, const QString& title, const QString& message) override {
        errors.push_back({title, message});
        if (errors_expected_ > 0)
            --errors_expected_;
        else
            ADD_FAILURE() << "unerwartete Fehlermeldung „" << title.toStdString()
                          << "“: " << message.toStdString();
    }
    void show_info(QWidget*, const QString& title, const QString& message) override {
        infos.push_back({title, message});
        if (infos_expected_ > 0)
            --infos_expected_;
        else
            ADD_FAILURE() << "unerwarteter Hinweis „" << title.toStdString()
                          << "“: " << message.toStdString();
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& question) override {
        questions.push_back({title, question});
        if (answers_.empty()) {
            ADD_FAILURE() << "unerwartete Frage „" << title.toStdString()
                          << "“: " << question.toStdString();
            return false;
        }
        const bool answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    QString open_file_name(QWidget*, const QString& title, const QString&) override {
        return next_file(title);
    }
    QString save_file_name(QWidget*, const QString& title, const QString&,
                           const QString&) override {
        return next_file(title);
    }
    void open_url(const QString& url) override { opened_urls.push_back(url); }
    std::chrono::system_clock::time_point now() override {
        return clock ? *clock : std::chrono::system_clock::now();
    }

  private:
    QString next_file(const QString& title) {
        file_dialogs.push_back(title);
        if (files_.empty()) {
            ADD_FAILURE() << "unerwarteter Dateidialog „" << title.toStdString() << "“";
            return {};
        }
        QString name = files_.front();
        files_.pop_front();
        return name;
    }

    int errors_expected_ = 0;
    int infos_expected_ = 0;
    std::deque<bool> answers_;
    std::deque<QString> files_;
};

}  // namespace tarvelo::test
