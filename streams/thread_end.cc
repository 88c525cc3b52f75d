/*
 * Keeps each thread's clean-up calls in a linked list under one pthread key, whose destructor runs
 * and frees them.
 */
#include "streams/thread_end.h"

#include <pthread.h>

#include <cstdlib>

#include "streams/once.h"

namespace streams {

namespace {

// The thread's registrations, latest first: the key's value.
struct Registration {
  void (*let_go)(void*);
  void* what;
  Registration* next;
};

pthread_key_t g_key;
bool g_key_made = false;
Once g_key_once;

// The key's value is already null when this runs, so a let_go that registers anew starts a fresh
// list for another destructor pass.
void run_registrations(void* first) {
  for (auto* r = static_cast<Registration*>(first); r != nullptr;) {
    Registration* const next = r->next;
    r->let_go(r->what);
    std::free(r);
    r = next;
  }
}

}  // namespace

bool at_thread_end(void (*let_go)(void*), void* what) {
  g_key_once.run([] { g_key_made = pthread_key_create(&g_key, run_registrations) == 0; });
  if (!g_key_made) return false;
  auto* const r = static_cast<Registration*>(std::malloc(sizeof(Registration)));
  if (r == nullptr) return false;
  *r = {let_go, what, static_cast<Registration*>(pthread_getspecific(g_key))};
  // On failure the key keeps its old head, so earlier registrations still run.
  if (pthread_setspecific(g_key, r) != 0) {
    std::free(r);
    return false;
  }
  return true;
}

}  // namespace streams
