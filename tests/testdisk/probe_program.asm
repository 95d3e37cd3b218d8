; Stand-in for BIOSTEST.SYS in the loader tests: records how it was entered, says so, far-returns.
;
; Record at 0000:7E00, just above the boot sector:
;   +0  "RAN!"
;   +4  CS at entry
;   +6  SP at entry (after the far call)
;   +8  SS at entry
;   +10 number of times entered

        cpu     8086
        bits    16
        org     0

%define RecordSegment 0x07E0

Entry:
        push    ds
        push    es
        push    ax
        push    bx
        push    si
        mov     ax, RecordSegment
        mov     es, ax
        mov     word [es:0], 'RA'
        mov     word [es:2], 'N!'
        mov     [es:4], cs
        mov     ax, sp
        add     ax, 10          ; the five words pushed above
        mov     [es:6], ax
        mov     [es:8], ss
        inc     word [es:10]
        push    cs
        pop     ds
        mov     si, Text
.Next:
        lodsb
        test    al, al
        jz      .Done
        mov     ah, 0x0E
        mov     bx, 7
        int     0x10
        jmp     short .Next
.Done:
        pop     si
        pop     bx
        pop     ax
        pop     es
        pop     ds
        retf

Text:
        db      "Test program ran", 13, 10, 0
