// The raw bytes of the settings block and of the passphrase file, assembled in
// straight from the files the build names. Nothing else lives in this file: the
// assembler's section switch must not meet code the compiler emits.

// The section is switched back afterwards: code the compiler adds to this file
// (sanitizer constructors, say) must not land among the data.
#if defined(_WIN32)
#define TOLVANE_RODATA ".section .rdata,\"dr\"\n"
#define TOLVANE_PREVIOUS ".text\n"
#else
#define TOLVANE_RODATA ".pushsection .rodata\n"
#define TOLVANE_PREVIOUS ".popsection\n"
#endif

__asm__(TOLVANE_RODATA
        ".globl tolvane_settings_block_begin\n"
        ".globl tolvane_settings_block_end\n"
        "tolvane_settings_block_begin:\n"
        ".incbin \"" TOLVANE_BLOCK_PATH
        "\"\n"
        "tolvane_settings_block_end:\n"
        ".globl tolvane_passphrase_begin\n"
        ".globl tolvane_passphrase_end\n"
        "tolvane_passphrase_begin:\n"
        ".incbin \"" TOLVANE_PASSPHRASE_PATH
        "\"\n"
        "tolvane_passphrase_end:\n" TOLVANE_PREVIOUS);
