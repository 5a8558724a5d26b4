; LIST1.LSP - an arithmetic evaluator that reports its errors
; by Jo Tam, for BRAMBLECOURIER, Issue 9
;
; Load with (LOAD "LIST1.LSP"), then type (CALC) and enter
; expressions.  Type QUIT to leave.  Variables are set with
; (SETQ ENV '((X . 5) (Y . 2.5))) before calling CALC.

(SETQ ENV NIL)
(SETQ BIG 16000)

; Abandon the evaluation with a message and the failing expression.
(DEFUN FAIL (MSG E)
	(THROW 'CALC-ERROR (LIST 'ERROR MSG E)))

; Evaluate expression E in environment ENV.
(DEFUN EV (E ENV)
	(COND	((NUMBERP E) E)
		((SYMBOLP E) (LOOKUP E ENV))
		((ATOM E) (FAIL "not an expression:" E))
		((NOT (LISTP (CDR E))) (FAIL "not an expression:" E))
		((EQ (CAR E) '+) (ADD-ALL (EVLIS (CDR E) ENV)))
		((EQ (CAR E) '*) (MUL-ALL (EVLIS (CDR E) ENV)))
		((EQ (CAR E) '-) (EV-MINUS E ENV))
		((EQ (CAR E) '/) (EV-DIVIDE E ENV))
		((EQ (CAR E) 'SQRT) (EV-SQRT E ENV))
		(T (FAIL "unknown operator" (CAR E)))))

(DEFUN LOOKUP (S ENV)
	(LET ((PAIR (ASSOC S ENV)))
		(COND	((NULL PAIR) (FAIL "no value for" S))
			((NUMBERP (CDR PAIR)) (CDR PAIR))
			(T (FAIL "not a number:" S)))))

(DEFUN EVLIS (L ENV)
	(COND	((NULL L) NIL)
		(T (CONS (EV (CAR L) ENV) (EVLIS (CDR L) ENV)))))

; Keep small integers as integers; go to floating point when a
; result might overflow a 16-bit fixnum.
(DEFUN SAFE (X)
	(COND	((FLOATP X) X)
		((GREATERP (ABS X) BIG) (FLOAT X))
		(T X)))

(DEFUN ADD2 (A B)
	(COND	((OR (GREATERP (ABS A) BIG) (GREATERP (ABS B) BIG))
			(PLUS (FLOAT A) (FLOAT B)))
		(T (SAFE (PLUS A B)))))

(DEFUN MUL2 (A B)
	(COND	((OR (GREATERP (ABS A) 127) (GREATERP (ABS B) 127))
			(TIMES (FLOAT A) (FLOAT B)))
		(T (TIMES A B))))

(DEFUN ADD-ALL (L)
	(PROG (SUM)
		(SETQ SUM 0)
	LOOP	(COND ((NULL L) (RETURN SUM)))
		(SETQ SUM (ADD2 SUM (CAR L)))
		(SETQ L (CDR L))
		(GO LOOP)))

(DEFUN MUL-ALL (L)
	(PROG (PROD)
		(SETQ PROD 1)
	LOOP	(COND ((NULL L) (RETURN PROD)))
		(SETQ PROD (MUL2 PROD (CAR L)))
		(SETQ L (CDR L))
		(GO LOOP)))

(DEFUN EV-MINUS (E ENV)
	(LET ((ARGS (CDR E)))
		(COND	((NULL ARGS) (FAIL "- takes at least 1 argument in" E))
			((NULL (CDR ARGS)) (DIFFERENCE 0 (EV (CAR ARGS) ENV)))
			(T (ADD2 (EV (CAR ARGS) ENV)
				 (DIFFERENCE 0
					(ADD-ALL (EVLIS (CDR ARGS) ENV))))))))

; Each divisor is checked after it is evaluated, and the message
; names the sub-expression that came out zero.
(DEFUN EV-DIVIDE (E ENV)
	(PROG (ARGS RESULT D)
		(SETQ ARGS (CDR E))
		(COND ((NULL ARGS) (FAIL "/ takes at least 1 argument in" E)))
		(SETQ RESULT (FLOAT (EV (CAR ARGS) ENV)))
		(SETQ ARGS (CDR ARGS))
	LOOP	(COND ((NULL ARGS) (RETURN RESULT)))
		(SETQ D (EV (CAR ARGS) ENV))
		(COND ((ZEROP D) (FAIL "division by zero in" (CAR ARGS))))
		(SETQ RESULT (QUOTIENT RESULT (FLOAT D)))
		(SETQ ARGS (CDR ARGS))
		(GO LOOP)))

(DEFUN EV-SQRT (E ENV)
	(PROG (X)
		(COND ((NOT (EQUAL (LENGTH (CDR E)) 1))
			(FAIL "SQRT takes 1 argument in" E)))
		(SETQ X (EV (CADR E) ENV))
		(COND ((MINUSP X)
			(FAIL "square root of a negative number:" (CADR E))))
		(RETURN (SQRT (FLOAT X)))))

; The top level: evaluate under CATCH and print the answer or the
; error.
(DEFUN CALC-ONE (E)
	(CATCH 'CALC-ERROR (EV E ENV)))

(DEFUN SHOW (R)
	(COND	((AND (LISTP R) (EQ (CAR R) 'ERROR))
			(PRINC "ERROR: ")
			(PRINC (CADR R))
			(PRINC " ")
			(PRINT (CADDR R)))
		(T (PRINT R))))

(DEFUN CALC ()
	(PROG (E)
	LOOP	(PRINC "CALC> ")
		(SETQ E (READ))
		(COND ((EQ E 'QUIT) (RETURN 'BYE)))
		(SHOW (CALC-ONE E))
		(GO LOOP)))

; A few tests.  Each line shows what CALC-ONE should return.
;	(CALC-ONE '(+ 1 2 3))			6
;	(CALC-ONE '(/ 10 (- 3 3)))
;			(ERROR "division by zero in" (- 3 3))
;	(CALC-ONE '(SQRT 1 2))
;			(ERROR "SQRT takes 1 argument in" (SQRT 1 2))
;	(CALC-ONE '(+ 1 Y))			(ERROR "no value for" Y)
;	(CALC-ONE '(* 200 300))			60000.0
;	(CALC-ONE '(EXP 1))			(ERROR "unknown operator" EXP)
