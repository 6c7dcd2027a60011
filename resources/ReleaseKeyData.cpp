// The release keys' points, assembled in straight from the file that configuring
// made from the key file. Nothing else lives in this file: the assembler's section
// switch must not meet code the compiler emits.

#if defined(_WIN32)
#define TOLVANE_RODATA ".section .rdata,\"dr\"\n"
#define TOLVANE_PREVIOUS ".text\n"
#else
#define TOLVANE_RODATA ".pushsection .rodata\n"
#define TOLVANE_PREVIOUS ".popsection\n"
#endif

__asm__(TOLVANE_RODATA
        ".globl tolvane_release_keys_begin\n"
        ".globl tolvane_release_keys_end\n"
        "tolvane_release_keys_begin:\n"
        ".incbin \"" TOLVANE_RELEASE_KEYS_PATH
        "\"\n"
        "tolvane_release_keys_end:\n" TOLVANE_PREVIOUS);
