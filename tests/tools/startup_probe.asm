; Boot sector that times a firmware's start-up with its own clock, for the firmware models.
;
; First boot: it notes the clock's second at its first instruction, the tick count then and
; when that second ends, and the tick count after 72 one-sector reads; writes them to sector 2
; with the second it is in, and restarts as that second ends with the
; warm-boot flag, as the test program does. Second boot (the record found): row 0 of the
; screen, written straight to B800:0000 so that a firmware without video services shows it too:
;   "W ss tttt uuuu  SS TTTT UUUU VVVV RR"
; this boot's second (BCD) and ticks, then the first boot's, its ticks after the reads and the
; second that ended with the restart; the same cells at 0000:0500. Then it halts. A second's end puts the first instruction at
; ss + 1 - (uuuu - tttt) / 18.2 s.

        cpu     386
        bits    16
        org     0x7C00

%define Record 0x8000
%define Buffer 0x8200
%define RowCopy 0x0500
%define RowLength 36

Entry:
        jmp     short Start
        nop
        times   59 db 0         ; room for a volume's boot record fields, unused

Start:
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 0x7C00
        cld
        call    ReadTicks
        mov     [FirstTick], ax
        call    ReadSecond
        mov     [FirstSecond], dh
.Wait:
        call    ReadSecond
        cmp     dh, [FirstSecond]
        je      .Wait
        call    ReadTicks
        mov     [EndTick], ax

        mov     bx, Record
        mov     cx, 0x0002      ; cylinder 0, sector 2
        mov     ax, 0x0201
        call    Disk
        cmp     word [Record], 'WA'
        je      Warm

        ; Cold: 72 sectors one at a time, cylinders 1 and 2, as a file is loaded.
        mov     byte [Cylinder], 1
.Track:
        mov     byte [Head], 0
.Side:
        mov     byte [SectorNumber], 1
.Sector:
        mov     bx, Buffer
        mov     ch, [Cylinder]
        mov     cl, [SectorNumber]
        mov     ax, 0x0201
        call    Disk
        inc     byte [SectorNumber]
        cmp     byte [SectorNumber], 19
        jb      .Sector
        inc     byte [Head]
        cmp     byte [Head], 2
        jb      .Side
        inc     byte [Cylinder]
        cmp     byte [Cylinder], 3
        jb      .Track
        call    ReadTicks
        mov     [ReadTick], ax

        ; The restart: the record first, then the next second's first moment.
        mov     byte [Head], 0
        mov     word [Record], 'WA'
        mov     si, FirstSecond
        mov     di, Record + 2
        mov     cx, Figures
        rep     movsb
        call    ReadSecond
        mov     [FirstSecond], dh
        mov     [Record + 2 + Figures], dh
        mov     bx, Record
        mov     cx, 0x0002
        mov     ax, 0x0301
        call    Disk
.Again:
        call    ReadSecond
        cmp     dh, [FirstSecond]
        je      .Again
        mov     word [0x0472], 0x1234
        jmp     0xF000:0xFFF0

Warm:
        mov     al, 'W'
        call    ShowBoot
        push    ds
        pop     es
        mov     si, Record + 2
        mov     di, FirstSecond
        mov     cx, Figures
        rep     movsb
        mov     di, RowCopy + 28
        call    ShowBoot.Figures
        mov     ax, [ReadTick]
        call    ShowWord
        mov     al, [Record + 2 + Figures]
        call    ShowByte
        ; The row is made at 0000:0500, for a machine whose screen memory is not mapped
        ; without its video firmware, and copied to the screen.
        mov     si, RowCopy
        push    word 0xB800
        pop     es
        xor     di, di
        mov     cx, RowLength
        rep     movsw
Halt:
        sti
        hlt
        jmp     short Halt

; ShowBoot: the kind letter in AL, then the second and the two ticks of this boot.
ShowBoot:
        mov     di, RowCopy
        mov     ah, 0x07
        stosw
.Figures:
        mov     al, [FirstSecond]
        call    ShowByte
        mov     ax, [FirstTick]
        call    ShowWord
        mov     ax, [EndTick]
        ; fall through

; ShowWord, ShowByte: a space and AX (AL) in hex at ES:DI, ES = 0. AX, CX lost.
ShowWord:
        push    ax
        call    Space
        mov     al, ah
        call    Digits
        pop     ax
        jmp     short Digits
ShowByte:
        call    Space
Digits:
        push    ax
        shr     al, 4
        call    Digit
        pop     ax
        and     al, 0x0F
Digit:
        add     al, '0'
        cmp     al, '9'
        jbe     .Put
        add     al, 'A' - '9' - 1
.Put:
        mov     ah, 0x07
        stosw
        ret
Space:
        push    ax
        mov     ax, 0x0720
        stosw
        pop     ax
        ret

; ReadTicks: the low word of the timer tick count in AX, as the firmware gives it. CX, DX lost.
ReadTicks:
        mov     ah, 0x00
        int     0x1A
        mov     ax, dx
        ret

; ReadSecond: the clock's second in DH, the read retried until it works. AX, CX, DL lost.
ReadSecond:
        mov     ah, 0x02
        int     0x1A
        jc      ReadSecond
        ret

; Disk: the INT 13h call in AX, CX of head [Head] on drive 0, ES = 0; retried until it works.
Disk:
        push    es
        push    ax
        xor     dx, dx
        mov     es, dx
        mov     dh, [Head]
        int     0x13
        pop     ax
        pop     es
        jc      Disk
        ret

Cylinder:       db 0
Head:           db 0
SectorNumber:   db 0
FirstSecond:    db 0            ; the figures, as the record keeps them
FirstTick:      dw 0
EndTick:        dw 0
ReadTick:       dw 0
Figures         equ $ - FirstSecond

        times   510 - ($ - $$) db 0
        dw      0xAA55
