// The RVV form's line loop, in GNU assembler for RISC-V's vector extension 1.0,
// entered only once the processor's check has passed. base64/body_run_rvv.cc
// calls it once per run and decodes the lines it leaves; it holds the rules this
// loop keeps. Tested by body_run_test.cc.
//
// Vector-length agnostic: every loop sets its vector length from what is left
// (vsetvli), so it is right for any VLEN, and a line that needs more than one
// vector's worth of characters or groups takes more rounds of the same loop. A
// vector instruction counts once whatever its length, so the loops use the
// widest register groups their instructions allow: 8 registers (m8) to search,
// 2 (m2) for each of the four lanes of the segment loads.
//
// The file is assembled for the baseline, rv64gc, and only this function's
// instructions for the vector extension (.option arch, +v): the object's and so
// the program's architecture attribute stays rv64gc, which every riscv64
// processor runs.

	.text
	.option	push
	.option	arch, +v

// Stride b64extract_rvv_lines(const unsigned char* line, unsigned char* line_out,
//                             const unsigned char* size_end,
//                             const unsigned char* readable_end, unsigned char* out_end,
//                             const unsigned char* values);
//
// Decodes the lines from line, their bytes to line_out, while each is a line of
// the run: 1 to 1021 characters whose values entry is below 128 (the alphabet),
// then "\n" or "\r\n" ending before size_end, its bytes and 32 of scratch before
// out_end. Stops before the first that is not, and before a line whose last group
// of four would read past readable_end (one that ends right at readable_end and
// whose short last group lacks more characters than its line end has bytes):
// that one is the caller's to take byte by byte. Reads only [line,
// readable_end); writes only [line_out, out_end). Returns, in a0 and a1 (a
// Stride of base64/body_run_forms.h), the first line not taken and where its
// bytes would go.
//
// values is 256 bytes: the value of each alphabet character, 128 or more for
// every other byte, so that one indexed load (vluxei8, base values, the
// characters as offsets) both translates a vector of characters and marks those
// outside the alphabet, as negative bytes.
//
// Hot: once per body line; a 76-character line costs the whole process 62.7
// instructions with LF and 67.8 with CR LF, at every VLEN from 128 to 1024
// (bench/qemu-instructions --riscv64, QEMU_CPU=rv64,v=true,vext_spec=v1.0,vlen=N).

#define line		a0	// the next line
#define line_out	a1	// where its bytes go
#define size_end	a2
#define readable_end	a3
#define out_end		a4
#define values		a5
#define search_most	a6	// 1022: the longest line and its CR, the most a search reads
#define most_length	a7	// 1021: the most characters a line may hold
#define feed		t6	// "\n"
#define carriage	t5	// "\r"

	.globl	b64extract_rvv_lines
	.type	b64extract_rvv_lines, @function
b64extract_rvv_lines:
	li	search_most, 1022
	li	most_length, 1021
	li	feed, 10
	li	carriage, 13

next_line:
	// The search: the first byte outside the alphabet, among the next
	// min(1022, readable_end - line) bytes, a vector at a time. t0 is the
	// vector length, t1 the first byte of this vector, t2 the bytes left.
	sub	t2, readable_end, line
	bleu	t2, search_most, 1f
	mv	t2, search_most
1:	mv	t1, line
search:
	vsetvli	t0, t2, e8, m8, ta, ma
	vle8.v	v8, (t1)
	vluxei8.v v8, (values), v8
	vmslt.vx v0, v8, zero		// outside the alphabet: entries 128 and up
	vfirst.m t3, v0
	bgez	t3, found
	add	t1, t1, t0
	sub	t2, t2, t0
	bnez	t2, search
	// No byte outside the alphabet within the search, so no line end: the line
	// is longer than any of the run, or not ended within readable_end (beyond
	// size_end, then).
	ret

found:
	// t1: the candidate line end; t3: the line's length.
	add	t1, t1, t3
	sub	t3, t1, line
	// The line end: "\n", or "\r" then "\n", its "\n" before size_end. The "\r"'s
	// next byte is read only when it lies before size_end, so within readable.
	addi	t4, t1, 1			// the next line, for "\n"
	lbu	t2, 0(t1)
	beq	t2, feed, 2f
	bne	t2, carriage, stop
	bgeu	t4, size_end, stop
	lbu	t2, 1(t1)
	bne	t2, feed, stop
	addi	t4, t1, 2			// the next line, for "\r\n"
2:	bgtu	t4, size_end, stop		// its "\n" is at t4 - 1
	// 1 to 1021 characters: length - 1 below 1021, unsigned, 0 wrapping around.
	addi	t2, t3, -1
	bgeu	t2, most_length, stop
	// t2: the line's bytes, floor(3 length / 4); they and 32 of scratch must lie
	// before out_end.
	slli	t2, t3, 1
	add	t2, t2, t3
	srli	t2, t2, 2
	add	t0, line_out, t2
	addi	t0, t0, 32
	bgtu	t0, out_end, stop
	// t3: the line's groups of four, the last of them perhaps short, which must
	// lie before readable_end: its bytes past the characters are the line end and
	// perhaps the next line's first, read but not used.
	addi	t3, t3, 3
	srli	t3, t3, 2
	slli	t0, t3, 2
	add	t0, t0, line
	bgtu	t0, readable_end, stop

	// The decoding, a vector of groups at a time: vlseg4e8 loads each group's
	// characters into four registers (groups) of lanes, a in v8, b in v10, c in
	// v12, d in v14, and each is translated by the values table. Packing:
	// aaaaaabb = a << 2 | b >> 4, bbbbcccc = b << 4 | c >> 2, ccdddddd = c << 6 | d,
	// shifts within bytes dropping the bits that go elsewhere; vsseg3e8 stores the
	// three bytes of each group in memory order. A short last group decodes its
	// lanes past the line from whatever they hold: only the bytes that its line
	// does not have are wrong, and they lie in the scratch (3 bytes a group make
	// at most 2 more than the line's). t1 reads, a group (4 characters) a lane;
	// line is already the next line and t4 where its bytes go; t0 is the groups
	// of this round, t3 those left.
	mv	t1, line
	mv	line, t4
	add	t4, line_out, t2		// the next line's bytes
decode:
	vsetvli	t0, t3, e8, m2, ta, ma
	vlseg4e8.v v8, (t1)
	vluxei8.v v8, (values), v8
	vluxei8.v v10, (values), v10
	vluxei8.v v12, (values), v12
	vluxei8.v v14, (values), v14
	vsll.vi	v16, v8, 2
	vsrl.vi	v22, v10, 4
	vor.vv	v16, v16, v22
	vsll.vi	v18, v10, 4
	vsrl.vi	v22, v12, 2
	vor.vv	v18, v18, v22
	vsll.vi	v20, v12, 6
	vor.vv	v20, v20, v14
	vsseg3e8.v v16, (line_out)
	sub	t3, t3, t0
	slli	t2, t0, 2
	add	t1, t1, t2
	slli	t2, t0, 1
	add	t2, t2, t0
	add	line_out, line_out, t2
	bnez	t3, decode
	mv	line_out, t4
	j	next_line

stop:
	ret
	.size	b64extract_rvv_lines, .-b64extract_rvv_lines
	.option	pop

	.section .note.GNU-stack,"",@progbits
