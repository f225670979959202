// The block decoding stage's record (blocks/mcu.cpp, blocks/entropy.cpp and
// blocks/coefficient_store.cpp write it): the MCU's blocks, the predictors
// and what is done with each component's blocks in the scan at hand.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "platform/handles.h"

// What decoding a block leads to. output: as the frame says, each
// component's blocks stored and transformed, or read past where no one shows
// them; coefficients: stored as decoded for the coefficient store, nothing
// transformed; bits: only read past (the workers' search for where the
// chunks of a scan meet).
enum class BlockMode : uint8_t { output, coefficients, bits };

struct BlockState {
    HLOCAL mcu_blocks_handle;
    CoefBlock* mcu_blocks;  // blocks_in_mcu blocks, sized by alloc_mcu_blocks; a worker's own
    CoefBlock* current_block;  // the block decode_block fills next
    int16_t dc_pred[kMaxComponents];
    // By frame component, as the mode makes them: blocks read past (nothing
    // stored), and blocks transformed once decoded.
    uint8_t unread[kMaxComponents];
    uint8_t transform[kMaxComponents];
};
// One for each thread: every worker decodes its own MCUs.
extern thread_local constinit BlockState block_state [[gnu::tls_model("local-exec")]];

// The mode for the blocks decoded from now on, from the frame's components.
void set_block_mode(BlockMode mode);
// The MCU's blocks in a buffer of the caller's (a worker's own), and the
// predictors where a stretch of the scan starts (a worker's chunk).
void use_mcu_buffer(CoefBlock* blocks);
// The block decode_block fills next; each block decoded moves it on by one.
void set_next_block(CoefBlock* block);
void set_predictors(const int16_t dc[kMaxComponents]);
