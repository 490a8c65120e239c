/* A small host written in C against the installed header and library: it calls exports
 * that answer without a window and prints their answers, one per line. */
#include <stdio.h>

#include <inkpopup/inkpopup.h>

int main(void) {
    printf("CloseExA(NULL)=%d\n", (int)FY07BrisvoCloseExA(NULL));
    printf("DeleteCashW(absent)=%d\n", (int)FY07BrisvoDeleteCashW(u"No Such Driver"));
    printf("DeleteCashW(..)=%d\n", (int)FY07BrisvoDeleteCashW(u".."));
    printf("IsAllowInvitationA()=%d\n", (int)FY08BrisvoIsAllowInvitationA());
    return 0;
}
