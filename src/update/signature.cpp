#include "update/signature.hpp"

#include "win/os_error.hpp"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

namespace update {
namespace {

// What the Authenticode policy answers on Windows for each fault of a chain.
// Revocation is not asked about, so its "unknown" bits are no fault here.
struct ChainFault {
    DWORD bit;
    HRESULT code;
};
constexpr ChainFault chain_faults[] = {
    {CERT_TRUST_IS_NOT_SIGNATURE_VALID, TRUST_E_CERT_SIGNATURE},
    {CERT_TRUST_IS_REVOKED, CRYPT_E_REVOKED},
    {CERT_TRUST_IS_PARTIAL_CHAIN, CERT_E_CHAINING},
    {CERT_TRUST_IS_CYCLIC, CERT_E_CHAINING},
    {CERT_TRUST_IS_UNTRUSTED_ROOT, CERT_E_UNTRUSTEDROOT},
    {CERT_TRUST_IS_NOT_TIME_VALID, CERT_E_EXPIRED},
    {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, CERT_E_WRONG_USAGE},
    {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, TRUST_E_BASIC_CONSTRAINTS},
    {CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_SUPPORTED_NAME_CONSTRAINT |
         CERT_TRUST_HAS_NOT_DEFINED_NAME_CONSTRAINT | CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT |
         CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT,
     CERT_E_INVALID_NAME},
    {CERT_TRUST_INVALID_POLICY_CONSTRAINTS | CERT_TRUST_INVALID_EXTENSION | CERT_TRUST_NO_ISSUANCE_CHAIN_POLICY,
     CERT_E_INVALID_POLICY},
};
constexpr DWORD ignored_bits =
    CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION | CERT_TRUST_IS_NOT_TIME_NESTED;

// The signer's certificate chain must end in a root the system trusts.
// Windows' WinVerifyTrust checks this itself; Wine's does not, and Wine's
// Authenticode chain policy lets a chain that ends short of any root (an
// issuer nowhere to be found) pass. So the chain is put to the policy and
// its trust status read as well; on Windows both only repeat a check that
// has already passed.
LONG signer_chain_status(HANDLE state) {
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(state);
    if (provider == nullptr) return TRUST_E_NOSIGNATURE;
    CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr || signer->pChainContext == nullptr) return TRUST_E_NOSIGNATURE;

    CERT_CHAIN_POLICY_PARA para{};
    para.cbSize = sizeof(para);
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof(status);
    if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, signer->pChainContext, &para, &status)) {
        return static_cast<LONG>(::GetLastError());
    }
    if (status.dwError != ERROR_SUCCESS) return static_cast<LONG>(status.dwError);

    const DWORD errors = signer->pChainContext->TrustStatus.dwErrorStatus & ~ignored_bits;
    if (errors == 0) return ERROR_SUCCESS;
    for (const ChainFault& fault : chain_faults) {
        if (errors & fault.bit) return fault.code;
    }
    return CERT_E_CHAINING;
}

}  // namespace

std::expected<void, std::string> verify_signature(const std::wstring& path, const win::unique_file& file) {
    WINTRUST_FILE_INFO info{};
    info.cbStruct = sizeof(info);
    info.pcwszFilePath = path.c_str();
    info.hFile = file.get();

    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    // Revocation is not looked up. The system may still fetch what the
    // signature's chain lacks (an intermediate, or a root from its update
    // list): a program Windows itself trusts must not fail for a missing
    // piece of its chain.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG result = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (result == ERROR_SUCCESS) result = signer_chain_status(data.hWVTStateData);

    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    if (result != ERROR_SUCCESS) return std::unexpected(win::os_error_text(static_cast<DWORD>(result)));
    return {};
}

}  // namespace update
