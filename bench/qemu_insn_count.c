/* A TCG plugin for user-mode qemu that counts the guest instructions executed
 * between entering one function and coming back into its caller: the ARM
 * build's instructions per emulated frame, from frame_bench's run_frames.
 * Debian's qemu-user loads plugins but ships none, hence this one.
 *
 *   cc -shared -fPIC -O2 -o qemu_insn_count.so bench/qemu_insn_count.c
 *   qemu-arm -L SYSROOT -plugin ./qemu_insn_count.so,function=SYMBOL PROGRAM ...
 *
 * SYMBOL is the (mangled) name of the measured function. Counting starts at a
 * translation block that begins in SYMBOL and stops at the first block that
 * then runs in the function that called it; the callees' instructions count.
 * At exit it prints "insns N calls C" on the standard error stream.
 *
 * The declarations below are the plugin interface of QEMU 7.x (version 1),
 * written out because Debian ships no qemu-plugin.h. */
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void* userdata);
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb* tb, qemu_plugin_vcpu_udata_cb_t cb,
                                          enum qemu_plugin_cb_flags flags, void* userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb, size_t idx);
const char* qemu_plugin_insn_symbol(const struct qemu_plugin_insn* insn);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static char* measured;          /* the function's symbol */
static char* caller;            /* the function it was first called from */
static char* last_symbol;       /* symbol of the block that ran last outside the function */
static int counting;
static uint64_t insns, calls;

/* The kind of a translated block, kept as its callback's user data: how many
 * instructions it holds and whether it begins in the measured function or in
 * another one (the symbol is kept for finding the caller). */
struct block {
    uint64_t n;
    int in_measured;
    char* symbol;
};

static void block_run(unsigned int vcpu, void* data)
{
    struct block* b = data;
    (void)vcpu;
    if (b->in_measured) {
        if (!counting) {
            counting = 1;
            ++calls;
            if (!caller && last_symbol) caller = strdup(last_symbol);
        }
    } else if (counting && caller && b->symbol && strcmp(b->symbol, caller) == 0) {
        counting = 0;
    }
    if (counting) insns += b->n;
    else last_symbol = b->symbol;
}

static void block_translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
    struct block* b = calloc(1, sizeof *b);
    const char* symbol = qemu_plugin_insn_symbol(qemu_plugin_tb_get_insn(tb, 0));
    (void)id;
    if (!b) return;
    b->n = qemu_plugin_tb_n_insns(tb);
    b->in_measured = symbol && strcmp(symbol, measured) == 0;
    b->symbol = symbol ? strdup(symbol) : NULL;
    qemu_plugin_register_vcpu_tb_exec_cb(tb, block_run, QEMU_PLUGIN_CB_NO_REGS, b);
}

static void report(qemu_plugin_id_t id, void* data)
{
    (void)id;
    (void)data;
    fprintf(stderr, "insns %" PRIu64 " calls %" PRIu64 " caller %s\n", insns, calls, caller ? caller : "-");
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info,
                                                                int argc, char** argv)
{
    (void)info;
    for (int i = 0; i < argc; ++i)
        if (strncmp(argv[i], "function=", 9) == 0) measured = strdup(argv[i] + 9);
    if (!measured) {
        fprintf(stderr, "qemu_insn_count: give function=SYMBOL\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, block_translated);
    qemu_plugin_register_atexit_cb(id, report, NULL);
    return 0;
}
