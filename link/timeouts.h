#pragma once

// A logger answers well inside this; the wait only ends exchanges with a logger that has gone
// quiet (flat battery, wrong port).
constexpr int kProductReadTimeoutMs = 2000;

// How long one read on the port waits for its bytes in all. The product's value unless the
// environment variable TALMUR_MOTION_READ_TIMEOUT_MS (looked at once, on first use) or
// set_read_timeout_ms() says otherwise: test runs shorten it so that a silent logger costs them a
// fraction of a second instead of two.
int read_timeout_ms();

// Overrides the read timeout for this process from now on; 0 or less goes back to the
// environment's value (or the product's). Safe from any thread.
void set_read_timeout_ms(int ms);

// Overrides the read timeout of the calling thread while it lives (0 or less: no override), ahead
// of the process's: a probe of a silent port must give up within its own short budget while the
// downloads on other ports keep their usual patience.
class ThreadReadTimeout {
public:
    explicit ThreadReadTimeout(int ms);
    ~ThreadReadTimeout();
    ThreadReadTimeout(const ThreadReadTimeout &) = delete;
    ThreadReadTimeout &operator=(const ThreadReadTimeout &) = delete;

private:
    int m_before;
};
