/* A PAM module for the tests: asks the conversation the prompts its arguments name, one call
 * each, in order ("on": a visible prompt, "off": a hidden one), and grants the check only when
 * every prompt got an answer. A verifier that answers a prompt it must refuse is therefore
 * seen accepting. */
#define PAM_SM_AUTH
#define PAM_SM_ACCOUNT
#include <security/pam_appl.h>
#include <security/pam_modules.h>

#include <stdlib.h>
#include <string.h>

static int ask(pam_handle_t* handle, int style)
{
    const void* item = NULL;
    if (pam_get_item(handle, PAM_CONV, &item) != PAM_SUCCESS || item == NULL) return PAM_CONV_ERR;
    const struct pam_conv* conv = (const struct pam_conv*)item;
    struct pam_message message = {style, style == PAM_PROMPT_ECHO_ON ? "Login name: " : "Password: "};
    const struct pam_message* messages[1] = {&message};
    struct pam_response* responses = NULL;
    const int code = conv->conv(1, messages, &responses, conv->appdata_ptr);
    int answered = 0;
    if (responses != NULL) {
        if (responses[0].resp != NULL) {
            answered = 1;
            memset(responses[0].resp, 0, strlen(responses[0].resp));
            free(responses[0].resp);
        }
        free(responses);
    }
    if (code != PAM_SUCCESS) return code;
    return answered ? PAM_SUCCESS : PAM_CONV_ERR;
}

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* handle, int flags, int argc, const char** argv)
{
    (void)flags;
    for (int i = 0; i < argc; ++i) {
        const int style = strcmp(argv[i], "on") == 0 ? PAM_PROMPT_ECHO_ON : PAM_PROMPT_ECHO_OFF;
        const int code = ask(handle, style);
        if (code != PAM_SUCCESS) return code;
    }
    return PAM_SUCCESS;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t* handle, int flags, int argc, const char** argv)
{
    (void)handle;
    (void)flags;
    (void)argc;
    (void)argv;
    return PAM_SUCCESS;
}

PAM_EXTERN int pam_sm_acct_mgmt(pam_handle_t* handle, int flags, int argc, const char** argv)
{
    (void)handle;
    (void)flags;
    (void)argc;
    (void)argv;
    return PAM_SUCCESS;
}
