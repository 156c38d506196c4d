// Menu entry 1: opens a URL in the web browser from a child process.
#pragma once

#include <cstddef>
#include <string>

// Asks for a URL, starts the browser child and records it in browser_job. A URL that begins
// with '-' is refused ("URL inválida: ..."). False when the input ended before the URL line
// began: nothing was started.
bool run_browser_job();

// Runs `firefox --new-window URL` (the option alone for an empty URL) without a shell and
// waits for it. Returns false, after a report on standard error, when it cannot be started.
// A SIGTERM is passed on to the browser; once the browser has gone, this process ends by it.
// It changes this process's dispositions of SIGINT, SIGQUIT and SIGTERM, and its signal
// mask (left empty), for good: run it only in a child that ends right after it.
bool abre_navegador(const std::string &url);
