/* A tiny module for the library-loader tests. */
static int kv_plugin_loads = 0;

__attribute__((constructor)) static void kv_plugin_init(void) { ++kv_plugin_loads; }

int kv_plugin_answer(void) { return 42; }
int* kv_plugin_load_counter(void) { return &kv_plugin_loads; }
