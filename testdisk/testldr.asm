; TESTLDR.BIN: boot sector of the test diskette; loads BIOSTEST.SYS and far-calls it.
;
; Memory while the loader runs (segment 0 throughout):
;
;   0000:0000 +---------------------------+
;             | interrupt vectors         |  0000:0078 = vector 1Eh, the firmware's
;             |                           |  diskette parameter table pointer
;   0000:0400 +---------------------------+
;             | firmware data area        |
;   0000:0500 +---------------------------+
;             | first root-directory      |
;             | sector (16 entries)       |
;   0000:0700 +---------------------------+
;             | BIOSTEST.SYS, entered at  |  at most 0x7400 bytes,
;             | 0070:0000                 |  so it ends by 0000:7AFF
;   0000:7B00 +- - - - - - - - - - - - - +
;             | stack, grows down         |  the test program runs on it too
;   0000:7BF8 | saved vector address,     |  popped by Exit
;             | old vector 1Eh            |
;   0000:7C00 +---------------------------+
;             | this sector: parameter    |  0x3E: copy of the parameter table
;             | block, loader data, code  |  0x54/0x58: computed sector numbers
;   0000:7E00 +---------------------------+

        cpu     8086
        bits    16
        org     0x7C00

%define SectorBase      0x7C00
%define ProgramSegment  0x0070
%define ProgramOffset   0x0000
%define ProgramLinear   0x0700
%define MaxProgramSize  0x7400
%define RootBuffer      0x0500
%define DirEntrySize    32
%define DirEntries      16
%define DirNameLength   11
%define ParamTableSize  11
%define HeadSettleMs    15
%define VectorDiskParam (0x1E * 4)

; Field offsets in the boot sector, addressed through BP = 0x7C00 (SS = 0).
%define oBytesPerSector     0x0B
%define oSectorsPerCluster  0x0D
%define oReservedSectors    0x0E
%define oFatCount           0x10
%define oRootEntries        0x11
%define oTotalSectors16     0x13
%define oMediaDescriptor    0x15
%define oSectorsPerFat      0x16
%define oSectorsPerTrack    0x18
%define oHeadCount          0x1A
%define oHiddenSectors      0x1C
%define oTotalSectors32     0x20
%define oDriveNumber        0x24
%define oExtendedSignature  0x26
%define oSerialNumber       0x27
%define oVolumeLabel        0x2B
%define oFileSystemType     0x36
%define oParamTableCopy     0x3E
%define oLoadFileName       0x49
%define oDataStart          0x54
%define oRootStart          0x58
%define oCode               0x5C
%define oCodeEnd            0x1EE
%define oSignature          0x1FE

%define bsSectorsPerCluster bp+oSectorsPerCluster
%define bsReservedSectors   bp+oReservedSectors
%define bsFatCount          bp+oFatCount
%define bsRootEntries       bp+oRootEntries
%define bsSectorsPerFat     bp+oSectorsPerFat
%define bsSectorsPerTrack   bp+oSectorsPerTrack
%define bsHeadCount         bp+oHeadCount
%define bsHiddenSectors     bp+oHiddenSectors
%define bsParamTableCopy    bp+oParamTableCopy
%define bsDataStart         bp+oDataStart
%define bsRootStart         bp+oRootStart

; Directory entry fields.
%define deFirstCluster      26
%define deFileSize          28

; Parameter table bytes that the loader patches.
%define ptLastSector        4
%define ptHeadSettle        9

%macro expect_offset 1
%if ($-$$) != %1
%error field expected at %1
%endif
%endmacro

Start:
        jmp     short Main
        nop

        expect_offset   0x03
        db      "Harbeck "
        expect_offset   oBytesPerSector
        dw      512             ; bytes per sector
        db      1               ; sectors per cluster
        dw      1               ; reserved sectors
        db      2               ; FATs
        dw      224             ; root entries
        dw      2880            ; total sectors
        db      0xF0            ; media descriptor
        dw      9               ; sectors per FAT
        dw      18              ; sectors per track
        dw      2               ; heads
        dd      0               ; hidden sectors
        dd      0               ; total sectors (32-bit)
        expect_offset   oDriveNumber
        db      0               ; drive number
        db      0               ; reserved
        db      0x29            ; extended boot signature
        dd      0               ; serial number
        expect_offset   oVolumeLabel
        db      "BIOSTEST   "
        expect_offset   oFileSystemType
        db      "FAT12   "
        expect_offset   oParamTableCopy
        times   ParamTableSize db 0
        expect_offset   oLoadFileName
        db      "BIOSTESTSYS"
        expect_offset   oDataStart
        dd      0
        expect_offset   oRootStart
        dd      0

        expect_offset   oCode
; Main: the boot sequence.
; Call with nothing: entered by the firmware at 0000:7C00; the boot drive in DL is not
;           used, the loader always reads drive 0.
; Returns   never: every path ends in Exit.
Main:
        cli
        xor     ax, ax
        mov     ss, ax
        mov     sp, SectorBase
        mov     es, ax
        mov     bx, VectorDiskParam
        lds     si, [es:bx]     ; DS:SI = the firmware's parameter table
        push    ds              ; saved for Exit: old segment, old offset,
        push    si
        push    es              ; then the vector's own address
        push    bx
        mov     di, SectorBase + oParamTableCopy
        mov     cx, ParamTableSize
        cld
        rep     movsb
        mov     ds, ax
        mov     bp, SectorBase
        mov     byte [bsParamTableCopy + ptHeadSettle], HeadSettleMs
        mov     cl, [bsSectorsPerTrack]
        mov     [bsParamTableCopy + ptLastSector], cl
        mov     word [bx], SectorBase + oParamTableCopy
        mov     [bx+2], ax
        sti

        cwd                     ; AH = 0 reset, DL = 0 drive A:
        int     0x13
        mov     al, '1'
        jc      Error

        ; Root directory start = FATs * sectors per FAT + hidden + reserved.
        mov     al, [bsFatCount]
        mov     ah, 0
        mul     word [bsSectorsPerFat]
        add     ax, [bsHiddenSectors]
        adc     dx, [bsHiddenSectors+2]
        add     ax, [bsReservedSectors]
        adc     dx, 0
        mov     [bsRootStart], ax
        mov     [bsRootStart+2], dx
        mov     [bsDataStart], ax
        mov     [bsDataStart+2], dx

        ; Data start = root start + (32 * root entries + 511) / 512, sector size fixed at 512.
        mov     ax, DirEntrySize
        mul     word [bsRootEntries]
        add     ax, 511
        adc     dx, 0
        mov     cx, 512
        div     cx
        add     [bsDataStart], ax
        adc     word [bsDataStart+2], 0

        mov     ax, [bsRootStart]
        mov     dx, [bsRootStart+2]
        mov     bx, RootBuffer
        call    ReadSector
        mov     al, '2'
        jc      Error

        ; The first of the 16 entries named BIOSTESTSYS; nothing else of it is looked at.
        mov     di, RootBuffer
FindEntry:
        mov     si, SectorBase + oLoadFileName
        mov     cx, DirNameLength
        push    di
        repe    cmpsb
        pop     di
        je      CheckSize
        add     di, DirEntrySize
        cmp     di, RootBuffer + DirEntries * DirEntrySize
        jb      FindEntry
        mov     al, '3'
        jmp     short Error

CheckSize:
        mov     al, '4'
        cmp     word [di + deFileSize + 2], 0
        jne     Error
        mov     cx, [di + deFileSize]
        dec     cx              ; a size of 0 wraps and is refused with the oversized ones
        cmp     cx, MaxProgramSize
        jae     Error
        mov     si, cx          ; SI = (size - 1) / 512 + 1 sectors
        mov     cl, 9
        shr     si, cl
        inc     si

        ; First sector = data start + (first cluster - 2) * sectors per cluster.
        mov     ax, [di + deFirstCluster]
        dec     ax
        dec     ax
        mov     cl, [bsSectorsPerCluster]
        mov     ch, 0
        mul     cx
        add     ax, [bsDataStart]
        adc     dx, [bsDataStart+2]

        mov     bx, ProgramLinear
LoadSector:
        call    ReadSector
        jc      LoadFailed
        add     bx, 512
        add     ax, 1
        adc     dx, 0
        dec     si
        jnz     LoadSector

        call    ProgramSegment:ProgramOffset

; Exit: put vector 1Eh back as it was and have the firmware boot again.
; Call with the stack as Main left it (vector address, old offset, old segment on top).
Exit:
        pop     bx
        pop     ds
        pop     word [bx]
        pop     word [bx+2]
        int     0x19

LoadFailed:
        mov     al, '5'

; Error: show the error digit, wait for a key, then Exit.
; Call with AL = error digit, DS = 0, the stack as Main left it.
Error:
        mov     [ErrorDigit], al
        call    PrintInline
        db      13, 10, "Error "
ErrorDigit:
        db      "0", 13, 10
        db      "Remove disk & press a key to reboot", 13, 10, 0
        mov     ah, 0
        int     0x16
        jmp     short Exit

; ReadSector: read one sector of drive 0, no retry.
; Call with DX:AX = logical sector, ES:BX = buffer, BP = 0x7C00.
; Returns   CF clear on success; CF set on failure, without a firmware call when the
;           geometry cannot address the sector (high word not below the sectors per
;           track, no sectors per track, no heads). AX, DX, BX, SI, DI kept; CX lost.
ReadSector:
        push    ax
        push    dx
        mov     cx, [bsSectorsPerTrack]
        cmp     dx, cx
        jae     .Refuse         ; the division would overflow (also 0 sectors per track)
        div     cx              ; AX = track, DX = sector - 1
        inc     dx
        mov     cx, [bsHeadCount]
        jcxz    .Refuse
        push    dx
        xor     dx, dx
        div     cx              ; AX = cylinder, DX = head
        pop     cx              ; CL = sector
        mov     dh, dl
        mov     ch, al
        ror     ah, 1           ; cylinder bits 8 and 9 into CL bits 6 and 7
        ror     ah, 1
        or      cl, ah
        mov     dl, 0
        mov     ax, 0x0201
        int     0x13
        jmp     short .Done
.Refuse:
        stc
.Done:
        pop     dx
        pop     ax
        ret

; PrintInline: teletype the NUL-terminated text behind the call, then go on behind its NUL.
; Call with DS = 0.
; Returns   AX, BX, SI lost.
PrintInline:
        pop     word [TextCursor]
.Next:
        mov     si, [TextCursor]  ; kept in memory: some firmware teletype loses SI
        lodsb
        mov     [TextCursor], si
        test    al, al
        jz      .Done
        mov     ah, 0x0E
        mov     bx, 7           ; page 0, colour 7
        int     0x10
        jmp     short .Next
.Done:
        jmp     word [TextCursor]

TextCursor:
        dw      0

%if ($-$$) > oCodeEnd
%error loader code runs past 0x1ED
%endif
        times   oSignature-($-$$) db 0
        expect_offset   oSignature
        db      0x55, 0xAA
