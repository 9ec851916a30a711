#include "archive/bzip2_block.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qv::archive {
namespace {

constexpr std::uint64_t kBlockMagic = 0x314159265359;
constexpr unsigned kMaxGroups = 6;
constexpr unsigned kMaxAlphabet = 258;  // RUNA, RUNB, up to 255 move-to-front values, the end
constexpr unsigned kMaxCodeLength = 20;
constexpr unsigned kGroupSize = 50;  // symbols coded with one table before the next selector
// The most selectors a block of the largest size needs; more only come from damage.
constexpr unsigned kMaxSelectors = 18002;
constexpr unsigned kFastBits = 10;
// A run of RUNA/RUNB symbols longer than this would code more bytes than any block holds.
constexpr unsigned kMaxRunSymbols = 21;

// Reads bits first bit most significant, from a 64-bit buffer whose top `count_` bits are
// the next ones. Past the end of the input it reads zeros; the caller compares where it
// stopped with where the block ends.
class BitReader {
 public:
  BitReader(std::span<const std::uint8_t> in, std::uint64_t from)
      : data_(in.data()), size_(in.size()), next_(static_cast<std::size_t>(from / 8)) {
    refill();
    skip(static_cast<unsigned>(from % 8));
  }

  // Leaves at least 57 bits in the buffer.
  void refill() {
    if (count_ > 56) return;
    if (next_ + 8 <= size_) {
      std::uint64_t word;
      std::memcpy(&word, data_ + next_, 8);
      buffer_ |= __builtin_bswap64(word) >> count_;
      const unsigned bytes = (63 - count_) / 8;
      next_ += bytes;
      count_ += bytes * 8;
      return;
    }
    while (count_ <= 56) {
      const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
      buffer_ |= byte << (56 - count_);
      ++next_;
      count_ += 8;
    }
  }
  // `n` from 1 to 32, with at least `n` bits in the buffer.
  std::uint32_t peek(unsigned n) const { return static_cast<std::uint32_t>(buffer_ >> (64 - n)); }
  void skip(unsigned n) {
    buffer_ <<= n;
    count_ -= n;
  }
  std::uint32_t get(unsigned n) {
    refill();
    const std::uint32_t v = peek(n);
    skip(n);
    return v;
  }
  bool bit() { return get(1) != 0; }
  std::uint64_t position() const { return std::uint64_t{next_} * 8 - count_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_;  // the next byte to load
  std::uint64_t buffer_ = 0;
  unsigned count_ = 0;
};

// One of a block's Huffman tables: codes of up to kFastBits bits through a direct table,
// longer ones through the first code and count of each length, in canonical order.
struct HuffmanTable {
  // (symbol << 5) | length for a code of up to kFastBits bits; 0 for the prefix of a longer
  // code or of none.
  std::uint16_t fast[1u << kFastBits];
  std::uint32_t first[kMaxCodeLength + 1];  // the first code of each length
  std::uint32_t end[kMaxCodeLength + 1];    // past the last code of each length
  std::uint16_t index[kMaxCodeLength + 1];  // where each length's symbols start in `sorted`
  std::uint16_t sorted[kMaxAlphabet];       // symbols by code length, then by value
  unsigned longest;

  // False when the lengths claim more codes than there are.
  bool build(const std::uint8_t* lengths, unsigned symbols) {
    unsigned count[kMaxCodeLength + 1] = {};
    for (unsigned s = 0; s < symbols; ++s) ++count[lengths[s]];
    std::uint32_t code = 0;
    unsigned at = 0;
    longest = 0;
    for (unsigned n = 1; n <= kMaxCodeLength; ++n) {
      first[n] = code;
      index[n] = static_cast<std::uint16_t>(at);
      code += count[n];
      at += count[n];
      if (code > (1u << n)) return false;
      end[n] = code;
      if (count[n]) longest = n;
      code <<= 1;
    }
    unsigned next[kMaxCodeLength + 1];
    std::copy(std::begin(index), std::end(index), next);
    for (unsigned s = 0; s < symbols; ++s)
      sorted[next[lengths[s]]++] = static_cast<std::uint16_t>(s);
    std::fill(std::begin(fast), std::end(fast), 0);
    for (unsigned n = 1; n <= std::min(longest, kFastBits); ++n) {
      for (unsigned i = 0; i < count[n]; ++i) {
        const unsigned c = first[n] + i;
        const auto entry = static_cast<std::uint16_t>(sorted[index[n] + i] << 5 | n);
        const unsigned shift = kFastBits - n;
        std::fill(fast + (c << shift), fast + ((c + 1) << shift), entry);
      }
    }
    return true;
  }

  // The next symbol, or -1 for bits that are no code. Needs 20 bits in the buffer.
  int decode(BitReader& bits) const {
    const std::uint32_t v = bits.peek(kMaxCodeLength);
    const unsigned entry = fast[v >> (kMaxCodeLength - kFastBits)];
    if (entry) {
      bits.skip(entry & 31);
      return static_cast<int>(entry >> 5);
    }
    for (unsigned n = kFastBits + 1; n <= longest; ++n) {
      const std::uint32_t code = v >> (kMaxCodeLength - n);
      if (code < end[n]) {
        if (code < first[n]) return -1;
        bits.skip(n);
        return sorted[index[n] + code - first[n]];
      }
    }
    return -1;
  }
};

// The block CRC: CRC-32 with its bits taken most significant first, eight bytes at a time.
struct CrcTables {
  std::uint32_t t[8][256];
  CrcTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c << 1) ^ ((c & 0x80000000u) ? 0x04c11db7u : 0);
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (std::uint32_t i = 0; i < 256; ++i)
        t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  }
};
const CrcTables kCrc;

std::uint32_t update_crc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  const auto& t = kCrc.t;
  for (; n >= 8; n -= 8, p += 8) {
    crc ^= std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 255] ^ t[5][(crc >> 8) & 255] ^ t[4][crc & 255] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p];
  return crc;
}

// The block's head up to its Huffman tables.
struct BlockHead {
  unsigned used_bytes;      // how many byte values the block holds
  std::uint8_t bytes[256];  // those values, in order
  unsigned groups;          // Huffman tables
  unsigned selectors;       // one per kGroupSize symbols
  std::uint8_t selector[kMaxSelectors];
  HuffmanTable tables[kMaxGroups];
};

bool read_head(BitReader& bits, BlockHead& h) {
  const unsigned ranges = bits.get(16);
  h.used_bytes = 0;
  for (unsigned r = 0; r < 16; ++r) {
    if (!(ranges & (0x8000u >> r))) continue;
    const unsigned used = bits.get(16);
    for (unsigned b = 0; b < 16; ++b)
      if (used & (0x8000u >> b)) h.bytes[h.used_bytes++] = static_cast<std::uint8_t>(r * 16 + b);
  }
  if (h.used_bytes == 0) return false;
  const unsigned symbols = h.used_bytes + 2;

  h.groups = bits.get(3);
  h.selectors = bits.get(15);
  if (h.groups < 2 || h.groups > kMaxGroups || h.selectors == 0 || h.selectors > kMaxSelectors)
    return false;
  // Selectors come move-to-front coded, each in unary.
  std::uint8_t order[kMaxGroups] = {0, 1, 2, 3, 4, 5};
  for (unsigned i = 0; i < h.selectors; ++i) {
    unsigned j = 0;
    while (bits.bit())
      if (++j >= h.groups) return false;
    const std::uint8_t g = order[j];
    std::memmove(order + 1, order, j);
    order[0] = g;
    h.selector[i] = g;
  }

  // Code lengths, each a step of +1 or -1 from the one before.
  for (unsigned g = 0; g < h.groups; ++g) {
    std::uint8_t lengths[kMaxAlphabet];
    unsigned length = bits.get(5);
    for (unsigned s = 0; s < symbols; ++s) {
      for (;;) {
        if (length < 1 || length > kMaxCodeLength) return false;
        if (!bits.bit()) break;
        length = bits.bit() ? length - 1 : length + 1;
      }
      lengths[s] = static_cast<std::uint8_t>(length);
    }
    if (!h.tables[g].build(lengths, symbols)) return false;
  }
  return true;
}

// Decodes the block's symbols into `table`, the byte of each entry in its low 8 bits, and
// counts each byte value. The count of entries, or -1 when the symbols are damaged.
std::int64_t read_symbols(BitReader& bits, const BlockHead& h, std::uint32_t limit,
                          std::uint32_t* table, std::uint32_t (&counts)[256]) {
  const unsigned end_of_block = h.used_bytes + 1;
  std::uint8_t mtf[256];
  std::memcpy(mtf, h.bytes, h.used_bytes);
  std::uint32_t size = 0;
  std::uint32_t run = 0;
  unsigned run_symbols = 0;
  unsigned group = 0, group_left = 0;
  const HuffmanTable* huffman = nullptr;
  for (;;) {
    if (group_left == 0) {
      if (group >= h.selectors) return -1;
      huffman = &h.tables[h.selector[group++]];
      group_left = kGroupSize;
    }
    --group_left;
    bits.refill();
    const int symbol = huffman->decode(bits);
    if (symbol < 0) return -1;
    if (symbol <= 1) {
      if (run_symbols == kMaxRunSymbols) return -1;
      run += static_cast<std::uint32_t>(symbol + 1) << run_symbols++;
      continue;
    }
    if (run) {
      if (run > limit - size) return -1;
      const std::uint8_t b = mtf[0];
      counts[b] += run;
      std::fill_n(table + size, run, b);
      size += run;
      run = 0;
      run_symbols = 0;
    }
    if (static_cast<unsigned>(symbol) == end_of_block) return size;
    if (size == limit) return -1;
    const unsigned at = static_cast<unsigned>(symbol) - 1;
    const std::uint8_t b = mtf[at];
    if (at < 16) {
      for (unsigned i = at; i > 0; --i) mtf[i] = mtf[i - 1];
    } else {
      std::memmove(mtf + 1, mtf, at);
    }
    mtf[0] = b;
    ++counts[b];
    table[size++] = b;
  }
}

}  // namespace

bool Bzip2Block::read(std::span<const std::uint8_t> in, std::uint64_t from, std::uint64_t to,
                      unsigned level, std::uint32_t* table) {
  if (level < 1 || level > 9 || to < from) return false;
  BitReader bits(in, from);
  if ((std::uint64_t{bits.get(24)} << 24 | bits.get(24)) != kBlockMagic) return false;
  stored_crc_ = bits.get(16) << 16;
  stored_crc_ |= bits.get(16);
  if (bits.bit()) return false;  // randomised
  const std::uint32_t origin = bits.get(24);

  auto head = std::make_unique<BlockHead>();
  if (!read_head(bits, *head)) return false;
  std::uint32_t counts[256] = {};
  const std::int64_t size =
      read_symbols(bits, *head, static_cast<std::uint32_t>(table_bytes(level) / 4), table, counts);
  if (size < 0 || origin >= size || bits.position() != to) return false;

  // Each entry gets the index of the entry that follows it in the output.
  std::uint32_t next[256];
  std::uint32_t sum = 0;
  for (unsigned b = 0; b < 256; ++b) {
    next[b] = sum;
    sum += counts[b];
  }
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(size); ++i)
    table[next[table[i] & 0xff]++] |= i << 8;

  table_ = table;
  position_ = table[origin] >> 8;
  left_ = static_cast<std::uint32_t>(size);
  run_left_ = 0;
  last_ = 256;
  repeats_ = 0;
  crc_ = 0xffffffff;
  return true;
}

Bzip2Block::Status Bzip2Block::write(std::span<std::uint8_t> out, std::size_t& made) {
  std::uint8_t* const start = out.data();
  std::uint8_t* p = start;
  std::uint8_t* const stop = start + out.size();
  for (;;) {
    if (run_left_) {
      const std::size_t n = std::min<std::size_t>(run_left_, static_cast<std::size_t>(stop - p));
      std::memset(p, static_cast<int>(last_), n);
      p += n;
      run_left_ -= static_cast<std::uint32_t>(n);
      if (run_left_) break;
    }
    // After four bytes alike, the next entry is a count of more copies.
    std::uint32_t position = position_, left = left_;
    unsigned last = last_, repeats = repeats_;
    while (left && p != stop) {
      const std::uint32_t entry = table_[position];
      position = entry >> 8;
      --left;
      const unsigned b = entry & 0xff;
      if (repeats == 4) {
        run_left_ = b;
        repeats = 0;
        break;
      }
      *p++ = static_cast<std::uint8_t>(b);
      repeats = b == last ? repeats + 1 : 1;
      last = b;
    }
    position_ = position;
    left_ = left;
    last_ = last;
    repeats_ = repeats;
    if (p == stop || (!left_ && !run_left_)) break;
  }
  made = static_cast<std::size_t>(p - start);
  crc_ = update_crc(crc_, start, made);
  if (left_ || run_left_) return Status::More;
  // Four bytes alike close a block only with their count after them.
  if (repeats_ == 4 || ~crc_ != stored_crc_) return Status::Failed;
  return Status::Done;
}

}  // namespace qv::archive
