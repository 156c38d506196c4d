// The browser job's child program: it runs the web browser on a URL and waits for it.
#pragma once

#include <cstddef>
#include <string>

// Runs `firefox --new-window URL` (the option alone for an empty URL) without a shell and
// waits for it. Returns false, after a report on standard error, when it cannot be started.
// A SIGTERM is passed on to the browser; once the browser has gone, this process ends by it.
// It changes this process's dispositions of SIGINT, SIGQUIT and SIGTERM, and its signal
// mask (left empty), for good: run it only in a child that ends right after it.
bool abre_navegador(const std::string &url);
